import { computed, inject, Injectable, signal } from '@angular/core';
import { HostStore } from '../shared/host-store';
import { invoke } from '../shared/invoke';
import { ApiError, ApiService } from './api.service';

export type TokenStatus = 'expired' | 'expiring' | 'valid';
export type ReloginReason = 'expired' | 'expiring';

export const AUTH_STORE = 'auth.json';
export const AUTH_TOKEN_KEY = 'auth_token';
export const NOT_SIGNED_IN_MESSAGE = '尚未登入';
export const NO_TEAM_MESSAGE = '此帳號尚未加入任何團隊，無法使用辨識';

/** Less than this many seconds left counts as about to expire. */
const EXPIRING_WITHIN_S = 86400;

/** The expiry time (seconds since the epoch) of a JSON Web Token, read without verifying it. */
export function jwtExp(token: string): number | null {
  const parts = token.split('.');
  if (parts.length !== 3) {
    return null;
  }
  let base64 = parts[1].replaceAll('-', '+').replaceAll('_', '/');
  while (base64.length % 4 !== 0) {
    base64 += '=';
  }
  let claims: unknown;
  try {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    claims = JSON.parse(new TextDecoder().decode(bytes));
  } catch {
    return null;
  }
  if (typeof claims !== 'object' || claims === null) {
    return null;
  }
  const exp = (claims as { exp?: unknown }).exp;
  return typeof exp === 'number' && Number.isFinite(exp) ? exp : null;
}

/** A token without a readable expiry time counts as expired. */
export function classifyToken(token: string, nowMs: number = Date.now()): TokenStatus {
  const exp = jwtExp(token);
  if (exp === null) {
    return 'expired';
  }
  const remaining = exp - nowMs / 1000;
  if (remaining <= 0) {
    return 'expired';
  }
  return remaining < EXPIRING_WITHIN_S ? 'expiring' : 'valid';
}

/**
 * The installation's sign-in to the recognition platform (not the pharmacist's). The token is
 * kept in the host's store file auth.json under auth_token; the host protects the value for the
 * current user, so this side reads and writes it in the clear. The store file is opened once
 * per run; when that fails the service stays signed out and later writes fail the same way.
 */
@Injectable({ providedIn: 'root' })
export class AuthService {
  private readonly api = inject(ApiService);

  private readonly tokenValue = signal<string | null>(null);
  private readonly reason = signal<ReloginReason | null>(null);
  private readonly store = new HostStore(AUTH_STORE);
  private cachedTeamId: number | null = null;
  // Bumped by every sign-in and sign-out, so a team lookup that was under way across one
  // cannot leave its answer behind for the new token.
  private tokenGeneration = 0;

  readonly token = this.tokenValue.asReadonly();
  readonly loggedIn = computed(() => this.tokenValue() !== null);
  /** While set, the root screen shows its re-login dialog. */
  readonly reloginReason = this.reason.asReadonly();

  /** Takes the stored token, if any; every failure leaves the service signed out. */
  async load(): Promise<void> {
    try {
      const value = await this.store.get(AUTH_TOKEN_KEY);
      if (typeof value === 'string' && value !== '') {
        this.tokenValue.set(value);
      }
    } catch {
      // Signed out.
    }
  }

  /** The start-up expiry check: drops an expired token, and asks for a new sign-in. */
  async checkOnStartup(): Promise<void> {
    const status = this.tokenStatus();
    if (status === 'expired') {
      await this.clearToken();
      this.reason.set('expired');
    } else if (status === 'expiring') {
      this.reason.set('expiring');
    }
  }

  tokenStatus(): TokenStatus | null {
    const token = this.tokenValue();
    return token ? classifyToken(token) : null;
  }

  dismissRelogin(): void {
    this.reason.set(null);
  }

  /**
   * Signs in with a platform account and this machine's identity. A failure before the
   * platform's answer changes nothing (a token held before stays); once the platform has
   * answered, the new token is held for the run even if storing it then fails.
   */
  async login(account: string, password: string): Promise<void> {
    const deviceId = await invoke<string>('get_device_id', {});
    const token = await this.api.login(account, password, deviceId);
    this.cachedTeamId = null;
    this.tokenGeneration++;
    this.tokenValue.set(token);
    this.reason.set(null);
    await this.store.set(AUTH_TOKEN_KEY, token);
  }

  /** Signs out; a failure to remove the stored token is ignored. */
  async clearToken(): Promise<void> {
    this.tokenValue.set(null);
    this.cachedTeamId = null;
    this.tokenGeneration++;
    try {
      await this.store.delete(AUTH_TOKEN_KEY);
    } catch {
      // The stored token is judged again by the next start's check.
    }
  }

  /** The team under which recognition requests go: the first team of the account. */
  async teamId(): Promise<number> {
    if (this.cachedTeamId !== null) {
      return this.cachedTeamId;
    }
    const token = this.tokenValue();
    if (!token) {
      throw new ApiError('platform', NOT_SIGNED_IN_MESSAGE);
    }
    const generation = this.tokenGeneration;
    const teams = await this.api.teams(token);
    const id = teams[0]?.team_id;
    if (typeof id !== 'number') {
      throw new ApiError('platform', NO_TEAM_MESSAGE);
    }
    if (generation === this.tokenGeneration) {
      this.cachedTeamId = id;
    }
    return id;
  }
}
