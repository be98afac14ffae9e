/**
 * A stand-in for the recognition platform, the one outside service of the application: a
 * small HTTP server on 127.0.0.1 that answers by the platform's contract (POST under /api,
 * api-key header, JSON envelope with returnCode / message / data, auth-token header on the
 * signed-in calls, multipart recognition request). Tests give its `url` as the platform's
 * base address, read the requests it received, and replace single answers where a case needs
 * a reply the real platform would give only rarely (a 500, a malformed envelope, a delay).
 */
import { createServer, type IncomingHttpHeaders, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { Blob as NodeBlob } from 'node:buffer';
import { afterAll, beforeAll, vi } from 'vitest';

export const LOGIN_PATH = '/api/login3';
export const TEAMS_PATH = '/api/appv1/user/me6';
export const RECOGNIZE_PATH = '/api/appv1/ai-support/recognize-medical-document';

/** The platform's texts for a refused sign-in and a refused api key (its own choice). */
export const WRONG_PASSWORD_MESSAGE = '帳號或密碼錯誤';
export const WRONG_API_KEY_MESSAGE = 'api-key 無效';
/** What the platform says, with status 200 and returnCode "OK", to a token it no longer takes. */
export const INVALID_USER_MESSAGE = '無效的使用者';

export interface MultipartPart {
  name: string;
  filename?: string;
  contentType?: string;
  data: Buffer;
}

export interface PlatformRequest {
  method: string;
  path: string;
  headers: IncomingHttpHeaders;
  body: Buffer;
  /** The body read as JSON, when it is JSON. */
  json?: unknown;
  /** The parts of a multipart/form-data body, in order. */
  parts?: MultipartPart[];
}

export interface PlatformAnswer {
  status?: number;
  /** A JSON value, or a Buffer/string sent as it is (with `contentType`). */
  body?: unknown;
  contentType?: string;
}

export type PlatformHandler = (
  request: PlatformRequest,
) => PlatformAnswer | Promise<PlatformAnswer>;

export interface FakePlatformOptions {
  /** The api key the platform expects; requests with another one are refused. */
  apiKey?: string;
  /** account -> password. */
  accounts?: Record<string, string>;
  /** The team list handed to every signed-in account. */
  teams?: unknown[];
  /** Lifetime of the tokens it issues, in seconds. */
  tokenLifetimeS?: number;
  /** The result that a recognition request gets. */
  recognition?: unknown;
}

export interface FakePlatform {
  /** The base address to configure as apiBaseUrl: "http://127.0.0.1:<port>". */
  url: string;
  apiKey: string;
  /** Every request received so far, oldest first. */
  requests: PlatformRequest[];
  /** Tokens issued by sign-ins; only these are accepted on signed-in calls. */
  issuedTokens: Set<string>;
  /** Replaces the answer for one path (exact, including /api) until `reset()`. */
  answer(path: string, handler: PlatformHandler): void;
  /** Drops replaced answers and recorded requests. */
  reset(): void;
  close(): Promise<void>;
}

export const SAMPLE_RECOGNITION = {
  confidence: 0.93,
  common: {
    hospital: '臺大醫院',
    department: '內科',
    doctor: '王大明',
    issue_date: '2024-03-01',
  },
  patient: { name: '陳小美', gender: '女', birth_date: '1980-05-06', id_number: 'A223456789' },
  prescription: { prescription_no: 'RX-0001' },
  medications: [
    {
      name: 'Panadol',
      chinese_name: '普拿疼',
      dosage: '500mg',
      frequency: 'TID',
      days: 3,
      total_quantity: '9',
    },
  ],
};

function base64url(text: string): string {
  return Buffer.from(text, 'utf8').toString('base64url');
}

/** A token of the platform's shape (header.claims.signature) with the given claims. */
export function makeToken(claims: Record<string, unknown>): string {
  return [
    base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' })),
    base64url(JSON.stringify(claims)),
    base64url('fake-signature'),
  ].join('.');
}

/** The envelope of a successful call. */
export function ok(data: unknown, message = ''): PlatformAnswer {
  return { status: 200, body: { returnCode: 'OK', message, data } };
}

/** The envelope of a refused call. */
export function refused(message: string, status = 200, returnCode = 'ERROR'): PlatformAnswer {
  return { status, body: { returnCode, message } };
}

export function parseMultipart(body: Buffer, contentType: string): MultipartPart[] {
  const boundary = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType);
  if (!boundary) {
    return [];
  }
  const delimiter = Buffer.from(`--${boundary[1] ?? boundary[2]}`);
  const parts: MultipartPart[] = [];
  let start = body.indexOf(delimiter);
  while (start >= 0) {
    start += delimiter.length;
    if (body.subarray(start, start + 2).toString() === '--') {
      break;
    }
    start += 2; // CRLF after the delimiter
    const end = body.indexOf(delimiter, start);
    if (end < 0) {
      break;
    }
    const part = body.subarray(start, end - 2); // CRLF before the next delimiter
    const split = part.indexOf('\r\n\r\n');
    const head = part.subarray(0, split).toString('utf8');
    const disposition = /content-disposition:[^\r\n]*/i.exec(head)?.[0] ?? '';
    const type = /content-type:\s*([^\r\n]*)/i.exec(head)?.[1];
    parts.push({
      name: /\bname="([^"]*)"/.exec(disposition)?.[1] ?? '',
      filename: /\bfilename="([^"]*)"/.exec(disposition)?.[1],
      contentType: type?.trim(),
      data: Buffer.from(part.subarray(split + 4)),
    });
    start = end;
  }
  return parts;
}

function send(response: ServerResponse, answer: PlatformAnswer): void {
  const raw = Buffer.isBuffer(answer.body) || typeof answer.body === 'string';
  const payload = raw
    ? Buffer.from(answer.body as string | Buffer)
    : Buffer.from(JSON.stringify(answer.body ?? null));
  response.writeHead(answer.status ?? 200, {
    'Content-Type': answer.contentType ?? (raw ? 'text/plain; charset=utf-8' : 'application/json'),
    'Content-Length': payload.length,
    // The interface calls from the page's own origin (the loopback host or the window).
    'Access-Control-Allow-Origin': '*',
  });
  response.end(payload);
}

export async function startFakePlatform(options: FakePlatformOptions = {}): Promise<FakePlatform> {
  const apiKey = options.apiKey ?? 'test-api-key';
  const accounts = options.accounts ?? { pharmacy: 'secret' };
  const teams = options.teams ?? [{ team_id: 12, team_name: '測試藥局' }];
  const lifetime = options.tokenLifetimeS ?? 30 * 86400;
  const recognition = options.recognition ?? SAMPLE_RECOGNITION;

  const requests: PlatformRequest[] = [];
  const issuedTokens = new Set<string>();
  let overrides = new Map<string, PlatformHandler>();
  let serial = 0;

  const signedIn = (request: PlatformRequest): boolean => {
    const token = request.headers['auth-token'];
    return typeof token === 'string' && issuedTokens.has(token);
  };

  const contract: Record<string, PlatformHandler> = {
    [LOGIN_PATH]: (request) => {
      const data = (request.json as { data?: Record<string, unknown> } | undefined)?.data ?? {};
      const account = data['account'];
      if (typeof account !== 'string' || accounts[account] !== data['password']) {
        return refused(WRONG_PASSWORD_MESSAGE);
      }
      const token = makeToken({
        sub: account,
        device: data['device_id'],
        jti: ++serial,
        exp: Math.floor(Date.now() / 1000) + lifetime,
      });
      issuedTokens.add(token);
      return ok({ 'auth-token': token });
    },
    [TEAMS_PATH]: (request) =>
      signedIn(request) ? ok({ user_id: 1, teams }) : refused(INVALID_USER_MESSAGE, 200, 'OK'),
    [RECOGNIZE_PATH]: (request) => {
      if (!signedIn(request)) {
        return { status: 401, body: { returnCode: 'ERROR', message: INVALID_USER_MESSAGE } };
      }
      const image = request.parts?.find((part) => part.name === 'image');
      return image ? ok([recognition]) : refused('缺少影像');
    },
  };

  const server = createServer((incoming, response) => {
    const chunks: Buffer[] = [];
    incoming.on('data', (chunk: Buffer) => chunks.push(chunk));
    incoming.on('end', () => {
      const body = Buffer.concat(chunks);
      const type = incoming.headers['content-type'] ?? '';
      const request: PlatformRequest = {
        method: incoming.method ?? '',
        path: (incoming.url ?? '').split('?')[0],
        headers: incoming.headers,
        body,
      };
      if (type.startsWith('application/json')) {
        try {
          request.json = JSON.parse(body.toString('utf8'));
        } catch {
          // Left without json: the handler sees a body it cannot read.
        }
      } else if (type.startsWith('multipart/form-data')) {
        request.parts = parseMultipart(body, type);
      }
      if (incoming.method === 'OPTIONS') {
        response.writeHead(204, {
          'Access-Control-Allow-Origin': '*',
          'Access-Control-Allow-Methods': 'POST',
          'Access-Control-Allow-Headers': 'api-key, auth-token, content-type',
        });
        response.end();
        return;
      }
      requests.push(request);
      const handler = overrides.get(request.path) ?? contract[request.path];
      const answer = async (): Promise<PlatformAnswer> => {
        if (request.method !== 'POST' || !handler) {
          return { status: 404, body: 'not found' };
        }
        if (!overrides.has(request.path) && request.headers['api-key'] !== apiKey) {
          return refused(WRONG_API_KEY_MESSAGE, 403);
        }
        return handler(request);
      };
      answer().then(
        (reply) => send(response, reply),
        (error: unknown) => send(response, { status: 500, body: String(error) }),
      );
    });
  });

  await new Promise<void>((ready, fail) => {
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => ready());
  });
  const { port } = server.address() as AddressInfo;

  return {
    url: `http://127.0.0.1:${port}`,
    apiKey,
    requests,
    issuedTokens,
    answer: (path, handler) => overrides.set(path, handler),
    reset: () => {
      overrides = new Map();
      requests.length = 0;
    },
    close: () =>
      new Promise<void>((done) => {
        server.closeAllConnections();
        server.close(() => done());
      }),
  };
}

/**
 * For unit specs under jsdom: jsdom's FormData and Blob are not understood by Node's fetch,
 * which carries the requests there (a multipart request would never leave). Node's own pair
 * stands in for the suite, as the web view's own pair does in the application.
 */
export function useFetchFormData(): void {
  beforeAll(async () => {
    const probe = await new Response(new URLSearchParams('a=1')).formData();
    vi.stubGlobal('FormData', probe.constructor);
    vi.stubGlobal('Blob', NodeBlob);
  });
  afterAll(() => {
    vi.unstubAllGlobals();
  });
}
