import { EnvironmentInjector, Injector, runInInjectionContext } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { createServer } from 'node:net';
import {
  LOGIN_PATH,
  ok,
  RECOGNIZE_PATH,
  refused,
  SAMPLE_RECOGNITION,
  startFakePlatform,
  TEAMS_PATH,
  WRONG_API_KEY_MESSAGE,
  WRONG_PASSWORD_MESSAGE,
  type FakePlatform,
  type PlatformAnswer,
  useFetchFormData,
} from '../../e2e/support/fake-platform';
import { ENVIRONMENT, type Environment } from '../environments/environment';
import {
  ApiError,
  ApiService,
  AuthExpiredError,
  mimeTypeFor,
  NETWORK_ERROR_MESSAGE,
} from './api.service';

/** A client for the given deployment settings, as the interface would build it. */
function apiFor(environment: Partial<Environment>): ApiService {
  const injector = Injector.create({
    providers: [
      {
        provide: ENVIRONMENT,
        useValue: { apiBaseUrl: '', apiKey: '', feedbackUrl: '', ...environment },
      },
    ],
    parent: TestBed.inject(EnvironmentInjector),
  });
  return runInInjectionContext(injector, () => new ApiService());
}

/** What a call settled with, for table cases. */
async function failure(call: Promise<unknown>): Promise<Record<string, unknown>> {
  const error = await call.then(
    () => null,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(ApiError);
  const e = error as ApiError;
  return { kind: e.name, code: e.code, message: e.message, status: e.status };
}

/** A port on which nothing listens any more. */
async function closedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((ready) => server.listen(0, '127.0.0.1', () => ready()));
  const { port } = server.address() as { port: number };
  await new Promise((done) => server.close(done));
  return port;
}

describe('mimeTypeFor', () => {
  it.each([
    ['a.jpg', 'image/jpeg'],
    ['a.JPEG', 'image/jpeg'],
    ['scan.PNG', 'image/png'],
    ['x.webp', 'image/webp'],
    ['x.bmp', 'image/bmp'],
    ['x.gif', 'image/jpeg'],
    ['noext', 'image/jpeg'],
  ])('of %j is %j', (name, type) => {
    expect(mimeTypeFor(name)).toBe(type);
  });
});

describe('ApiService against a platform that answers by contract', () => {
  useFetchFormData();
  let platform: FakePlatform;
  beforeAll(async () => {
    platform = await startFakePlatform();
  });
  afterAll(() => platform.close());
  beforeEach(() => platform.reset());

  const api = () => apiFor({ apiBaseUrl: platform.url, apiKey: platform.apiKey });

  it('signs in with the JSON body in order and without a token header', async () => {
    const token = await api().login('pharmacy', 'secret', 'machine-guid-1');
    expect(platform.issuedTokens.has(token)).toBe(true);

    const [request] = platform.requests;
    expect(request.path).toBe('/api/login3');
    expect(request.body.toString('utf8')).toBe(
      '{"method":"login3","data":{"account_type":"ACCOUNT","account":"pharmacy","password":"secret","device_id":"machine-guid-1"}}',
    );
    expect(request.headers['api-key']).toBe(platform.apiKey);
    expect(request.headers['content-type']).toBe('application/json');
    expect(request.headers['auth-token']).toBeUndefined();
  });

  it('passes the platform refusal on, and a 401 as an expired sign-in even for sign-in', async () => {
    expect(await failure(api().login('pharmacy', 'wrong', 'd'))).toEqual({
      kind: 'ApiError',
      code: 'platform',
      message: WRONG_PASSWORD_MESSAGE,
      status: 200,
    });
    platform.answer(LOGIN_PATH, () => ({ status: 401, body: 'Unauthorized' }));
    const expired = api().login('pharmacy', 'secret', 'd');
    await expect(expired).rejects.toBeInstanceOf(AuthExpiredError);
    expect(await failure(expired)).toEqual({
      kind: 'AuthExpiredError',
      code: 'platform',
      message: '登入已失效，請重新登入',
      status: 401,
    });
  });

  it('sends the api key of the deployment: another key is refused by the platform', async () => {
    expect(await failure(apiFor({ apiBaseUrl: platform.url, apiKey: 'other' }).teams('t'))).toEqual(
      {
        kind: 'ApiError',
        code: 'platform',
        message: WRONG_API_KEY_MESSAGE,
        status: 403,
      },
    );
  });

  it.each<[string, PlatformAnswer, Record<string, unknown>]>([
    [
      'an invalid-user message inside a 200 "OK"',
      { status: 200, body: { returnCode: 'OK', message: '  無效的使用者\n', data: {} } },
      {
        kind: 'AuthExpiredError',
        code: 'platform',
        message: '登入已失效，請重新登入',
        status: 200,
      },
    ],
    [
      'a 401 with a JSON body',
      { status: 401, body: { returnCode: 'OK', message: 'whatever' } },
      {
        kind: 'AuthExpiredError',
        code: 'platform',
        message: '登入已失效，請重新登入',
        status: 401,
      },
    ],
    [
      'a 500 that is no JSON',
      { status: 500, body: '<html>oops</html>' },
      { kind: 'ApiError', code: 'unknown', message: '伺服器回應異常（500）', status: 500 },
    ],
    [
      'a returnCode differing only in case',
      { status: 200, body: { returnCode: 'ok', message: ' 帳號已停用 ' } },
      { kind: 'ApiError', code: 'platform', message: '帳號已停用', status: 200 },
    ],
    [
      'no returnCode and no message',
      { status: 200, body: { data: {} } },
      { kind: 'ApiError', code: 'platform', message: '伺服器回應異常（200）', status: 200 },
    ],
    [
      'a message of white space only',
      { status: 503, body: { returnCode: 'ERROR', message: ' \u3000 ' } },
      { kind: 'ApiError', code: 'platform', message: '伺服器回應異常（503）', status: 503 },
    ],
    [
      'an error status with an "OK" envelope',
      { status: 502, body: { returnCode: 'OK', message: '閘道錯誤', data: {} } },
      { kind: 'ApiError', code: 'platform', message: '閘道錯誤', status: 502 },
    ],
  ])('fails on %s', async (_, answer, expected) => {
    platform.answer(TEAMS_PATH, () => answer);
    expect(await failure(api().teams('token'))).toEqual(expected);
  });

  it('fails with the network text when the platform cannot be reached, or no address was built in', async () => {
    const port = await closedPort();
    const unreachable = apiFor({ apiBaseUrl: `http://127.0.0.1:${port}`, apiKey: 'k' });
    const expected = {
      kind: 'ApiError',
      code: 'network',
      message: NETWORK_ERROR_MESSAGE,
      status: null,
    };
    expect(await failure(unreachable.login('a', 'b', 'c'))).toEqual(expected);
    expect(await failure(apiFor({}).login('pharmacy', 'secret', 'c'))).toEqual(expected);
    expect(platform.requests).toEqual([]);
  });

  it.each<[string, unknown]>([
    ['a number', { 'auth-token': 12345 }],
    ['an empty text', { 'auth-token': '' }],
    ['no token', { token: 'x' }],
    ['no data', undefined],
  ])('refuses a sign-in reply whose token is %s', async (_, data) => {
    platform.answer(LOGIN_PATH, () => ok(data));
    expect(await failure(api().login('pharmacy', 'secret', 'd'))).toEqual({
      kind: 'ApiError',
      code: 'unknown',
      message: '登入回應缺少 token，請再試一次',
      status: null,
    });
  });

  it.each<[string, unknown, unknown[]]>([
    ['a list', { teams: [{ team_id: 7 }, { team_id: 8 }] }, [{ team_id: 7 }, { team_id: 8 }]],
    ['no teams key', { user_id: 1 }, []],
    ['teams that are no list', { teams: { team_id: 7 } }, []],
    ['no data', null, []],
  ])('reads a team reply with %s', async (_, data, teams) => {
    platform.answer(TEAMS_PATH, () => ok(data));
    await expect(api().teams('the-token')).resolves.toEqual(teams);
    const [request] = platform.requests;
    expect(request.headers['auth-token']).toBe('the-token');
    expect(request.json).toEqual({ method: 'sel', data: {} });
  });

  it.each<[string, unknown]>([
    ['an empty list', []],
    ['a list that begins with null', [null, {}]],
    ['a number', 5],
    ['a text', 'result'],
    ['an object', { confidence: 1 }],
  ])('refuses recognition data that is %s', async (_, data) => {
    platform.answer(RECOGNIZE_PATH, () => ok(data));
    expect(await failure(api().recognize(new Uint8Array([1]), 'a.jpg', 1, 't'))).toEqual({
      kind: 'ApiError',
      code: 'unknown',
      message: '辨識回應格式不符，請再試一次',
      status: null,
    });
  });

  it('accepts recognition data whose first element is an object, a list included', async () => {
    platform.answer(RECOGNIZE_PATH, () => ok([[1, 2], {}]));
    await expect(api().recognize(new Uint8Array([1]), 'a.jpg', 1, 't')).resolves.toEqual([1, 2]);
  });

  it.each([
    ['scan.PNG', 'image.png', 'image/png'],
    ['no-dot', 'image.jpg', 'image/jpeg'],
    ['anim.gif', 'image.gif', 'image/jpeg'],
    ['處方 1.jpeg', 'image.jpeg', 'image/jpeg'],
  ])(
    'sends %j as multipart fields in order, the image as %j of type %j',
    async (name, filename, type) => {
      const token = await api().login('pharmacy', 'secret', 'd');
      const bytes = new Uint8Array([0xff, 0xd8, 0x00, 0x0d, 0x0a, 0x2d, 0x2d, 0xff]);
      const result = await api().recognize(bytes, name, 12, token);
      expect(result).toEqual(SAMPLE_RECOGNITION);

      const request = platform.requests[1];
      expect(request.path).toBe('/api/appv1/ai-support/recognize-medical-document');
      expect(request.headers['auth-token']).toBe(token);
      expect(request.headers['api-key']).toBe(platform.apiKey);
      expect(request.headers['content-type']).toMatch(/^multipart\/form-data; boundary=/);
      expect(
        request.parts?.map((p) => [p.name, p.filename, p.contentType, p.data.toString('latin1')]),
      ).toEqual([
        ['method', undefined, undefined, 'ocr'],
        ['data[team_id]', undefined, undefined, '12'],
        ['image', filename, type, Buffer.from(bytes).toString('latin1')],
      ]);
    },
  );

  it('gives an expired sign-in for a token the platform no longer takes', async () => {
    // The platform's own answer to an unknown token on recognition is a 401.
    const call = api().recognize(new Uint8Array([1]), 'a.png', 12, 'stale');
    await expect(call).rejects.toBeInstanceOf(AuthExpiredError);
    platform.answer(RECOGNIZE_PATH, () => refused('無效的使用者', 200, 'OK'));
    await expect(api().recognize(new Uint8Array([1]), 'a.png', 12, 'stale')).rejects.toBeInstanceOf(
      AuthExpiredError,
    );
  });
});
