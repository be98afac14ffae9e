import { inject, Injectable } from '@angular/core';
import { ENVIRONMENT } from '../environments/environment';
import { fileExtension } from '../shared/images';

export type ApiErrorCode = 'network' | 'platform' | 'unknown';

/** Every failure of the platform client; the screens show its message unchanged. */
export class ApiError extends Error {
  override name = 'ApiError';

  constructor(
    readonly code: ApiErrorCode,
    message: string,
    /** The HTTP status of the answer; null when there was none or the check was ours. */
    readonly status: number | null = null,
  ) {
    super(message);
  }
}

export const AUTH_EXPIRED_MESSAGE = '登入已失效，請重新登入';

/** The platform no longer accepts the token that was sent. */
export class AuthExpiredError extends ApiError {
  override name = 'AuthExpiredError';

  constructor(status: number) {
    super('platform', AUTH_EXPIRED_MESSAGE, status);
  }
}

/** A platform message that means the same as HTTP 401. */
export const INVALID_USER_MESSAGE = '無效的使用者';
export const NETWORK_ERROR_MESSAGE = '連不到伺服器，請確認網路連線後再試';
export const MISSING_TOKEN_MESSAGE = '登入回應缺少 token，請再試一次';
export const BAD_RECOGNITION_MESSAGE = '辨識回應格式不符，請再試一次';

export function unexpectedReplyMessage(status: number): string {
  return `伺服器回應異常（${status}）`;
}

export const MIME_TYPES: Readonly<Record<string, string>> = {
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.bmp': 'image/bmp',
};

/** The content type by file ending; image/jpeg for an ending the table lacks. */
export function mimeTypeFor(name: string): string {
  return MIME_TYPES[fileExtension(name)] ?? 'image/jpeg';
}

/** An entry of the account's team list; only team_id of the first one is read. */
export interface PlatformTeam {
  team_id?: unknown;
  [key: string]: unknown;
}

/** The recognition of one slip as the platform sends it; read by the recognition normaliser. */
export interface PlatformRecognition {
  confidence?: unknown;
  common?: { hospital?: unknown; department?: unknown; doctor?: unknown; issue_date?: unknown };
  patient?: { name?: unknown; gender?: unknown; birth_date?: unknown; id_number?: unknown };
  prescription?: { prescription_no?: unknown };
  medications?: unknown;
  [key: string]: unknown;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

/**
 * The recognition platform's client: sign-in, team list and recognition, each one POST under
 * the deployment's base address whose JSON envelope says by returnCode whether it worked. It
 * keeps no state; the token and the team id come from the callers.
 */
@Injectable({ providedIn: 'root' })
export class ApiService {
  private readonly environment = inject(ENVIRONMENT);

  /** Sends one request and gives the reply's data; every failure is an ApiError. */
  async post<T = unknown>(
    path: string,
    body: object | FormData,
    token?: string | null,
  ): Promise<T> {
    const { apiBaseUrl, apiKey } = this.environment;
    const form = body instanceof FormData;
    const headers: Record<string, string> = { 'api-key': apiKey };
    if (token) {
      headers['auth-token'] = token;
    }
    if (!form) {
      // For form data the HTTP client sets the multipart type with its boundary.
      headers['Content-Type'] = 'application/json';
    }

    let response: Response;
    try {
      // A build without a platform address has nowhere to send to: same as no connection.
      if (!apiBaseUrl) {
        throw new Error('no platform address in this build');
      }
      response = await fetch(`${apiBaseUrl}/api${path}`, {
        method: 'POST',
        headers,
        body: form ? body : JSON.stringify(body),
      });
    } catch {
      throw new ApiError('network', NETWORK_ERROR_MESSAGE);
    }

    let reply: unknown;
    let read = true;
    try {
      reply = await response.json();
    } catch {
      read = false;
    }
    const envelope = isObject(reply) ? reply : {};
    const message = typeof envelope['message'] === 'string' ? envelope['message'].trim() : '';
    const status = response.status;

    // Before everything else: a refused token also comes as 200 "OK" with this message.
    if (status === 401 || message === INVALID_USER_MESSAGE) {
      throw new AuthExpiredError(status);
    }
    if (status < 200 || status > 299 || envelope['returnCode'] !== 'OK') {
      throw new ApiError(
        read ? 'platform' : 'unknown',
        message || unexpectedReplyMessage(status),
        status,
      );
    }
    return envelope['data'] as T;
  }

  /** Signs in and gives the new token. */
  async login(account: string, password: string, deviceId: string): Promise<string> {
    const data = await this.post('/login3', {
      method: 'login3',
      data: { account_type: 'ACCOUNT', account, password, device_id: deviceId },
    });
    const token = isObject(data) ? data['auth-token'] : undefined;
    if (typeof token !== 'string' || token === '') {
      throw new ApiError('unknown', MISSING_TOKEN_MESSAGE);
    }
    return token;
  }

  /** The signed-in account's teams; an answer without a list is an empty list. */
  async teams(token: string): Promise<PlatformTeam[]> {
    const data = await this.post('/appv1/user/me6', { method: 'sel', data: {} }, token);
    const teams = isObject(data) ? data['teams'] : undefined;
    return Array.isArray(teams) ? (teams as PlatformTeam[]) : [];
  }

  /**
   * Has one image recognised. The bytes go as stored; of the image's own name only its ending
   * travels (as image.<ending>).
   */
  async recognize(
    bytes: ArrayBuffer | Uint8Array<ArrayBuffer>,
    filename: string,
    teamId: number,
    token: string,
  ): Promise<PlatformRecognition> {
    const form = new FormData();
    form.append('method', 'ocr');
    form.append('data[team_id]', String(teamId));
    form.append(
      'image',
      new Blob([bytes], { type: mimeTypeFor(filename) }),
      'image' + (fileExtension(filename) || '.jpg'),
    );
    const data = await this.post('/appv1/ai-support/recognize-medical-document', form, token);
    if (!Array.isArray(data) || !isObject(data[0])) {
      throw new ApiError('unknown', BAD_RECOGNITION_MESSAGE);
    }
    return data[0] as PlatformRecognition;
  }
}
