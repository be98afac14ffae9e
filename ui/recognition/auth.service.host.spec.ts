import { TestBed } from '@angular/core/testing';
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import {
  LOGIN_PATH,
  makeToken,
  ok,
  startFakePlatform,
  TEAMS_PATH,
  WRONG_PASSWORD_MESSAGE,
  type FakePlatform,
} from '../../e2e/support/fake-platform';
import { useDevhost } from '../../e2e/support/host-spec';
import { ENVIRONMENT } from '../environments/environment';
import { invoke } from '../shared/invoke';
import { ApiError, AuthExpiredError } from './api.service';
import {
  AuthService,
  classifyToken,
  jwtExp,
  NO_TEAM_MESSAGE,
  NOT_SIGNED_IN_MESSAGE,
} from './auth.service';

const NOW_MS = Date.UTC(2025, 0, 1);
const NOW_S = NOW_MS / 1000;

/** A token's middle part from raw text, for shapes that makeToken cannot produce. */
function tokenWithClaims(text: string): string {
  return `h.${Buffer.from(text, 'utf8').toString('base64url')}.s`;
}

describe('jwtExp', () => {
  it.each<[string, string, number | null]>([
    ['a numeric exp', makeToken({ exp: 1735689600 }), 1735689600],
    ['a fractional exp', makeToken({ exp: 1735689600.25, sub: 'x' }), 1735689600.25],
    ['base64url characters and no padding', tokenWithClaims('{"exp":1,"n":"~~~>>>???"}'), 1],
    ['an exp as text', makeToken({ exp: '1735689600' }), null],
    ['no exp', makeToken({ sub: 'x' }), null],
    ['claims that are no object', tokenWithClaims('123'), null],
    ['claims that are no JSON', tokenWithClaims('{exp:1'), null],
    ['a middle part that is no base64', 'a.!!!.c', null],
    ['two parts', 'a.b', null],
    ['four parts', `${makeToken({ exp: 1 })}.x`, null],
    ['no dots', 'opaque-token', null],
  ])('reads %s', (_, token, exp) => {
    expect(jwtExp(token)).toBe(exp);
  });
});

describe('classifyToken', () => {
  it.each<[string, string, string]>([
    ['a day and more left', makeToken({ exp: NOW_S + 86400 }), 'valid'],
    ['half a second short of a day', makeToken({ exp: NOW_S + 86399.5 }), 'expiring'],
    ['one second left', makeToken({ exp: NOW_S + 1 }), 'expiring'],
    ['nothing left', makeToken({ exp: NOW_S }), 'expired'],
    ['an expiry in the past', makeToken({ exp: NOW_S - 10 }), 'expired'],
    ['no expiry', 'not-a-token', 'expired'],
  ])('calls a token with %s %s', (_, token, status) => {
    expect(classifyToken(token, NOW_MS)).toBe(status);
  });
});

describe('AuthService against the loopback host and the platform', () => {
  const host = useDevhost();
  let platform: FakePlatform;

  beforeAll(async () => {
    platform = await startFakePlatform();
  });
  afterAll(() => platform.close());

  const auth = () => {
    TestBed.configureTestingModule({
      providers: [
        {
          provide: ENVIRONMENT,
          useValue: { apiBaseUrl: platform.url, apiKey: platform.apiKey, feedbackUrl: '' },
        },
      ],
    });
    return TestBed.inject(AuthService);
  };

  /** What the host's store holds under auth_token (the host unprotects it). */
  async function stored(): Promise<[unknown, boolean]> {
    const rid = await invoke<number>('plugin:store|load', { path: 'auth.json' });
    return invoke<[unknown, boolean]>('plugin:store|get', { rid, key: 'auth_token' });
  }

  async function store(value: unknown): Promise<void> {
    const rid = await invoke<number>('plugin:store|load', { path: 'auth.json' });
    await invoke('plugin:store|set', { rid, key: 'auth_token', value });
    await invoke('plugin:store|save', { rid });
  }

  async function signOutStore(): Promise<void> {
    const rid = await invoke<number>('plugin:store|load', { path: 'auth.json' });
    await invoke('plugin:store|delete', { rid, key: 'auth_token' });
    await invoke('plugin:store|save', { rid });
  }

  beforeEach(async () => {
    platform.reset();
    await signOutStore();
  });

  it('starts signed out, and stays so with nothing or an empty text stored', async () => {
    const signedOut = auth();
    await signedOut.load();
    expect([signedOut.token(), signedOut.loggedIn(), signedOut.tokenStatus()]).toEqual([
      null,
      false,
      null,
    ]);
    TestBed.resetTestingModule();

    await store('');
    const empty = auth();
    await empty.load();
    await empty.checkOnStartup();
    expect([empty.token(), empty.reloginReason()]).toEqual([null, null]);
  });

  it('signs in with the device id and keeps the token across a restart, protected on disk', async () => {
    const service = auth();
    await service.login('pharmacy', 'secret');
    const token = service.token()!;
    expect(platform.issuedTokens.has(token)).toBe(true);
    expect(service.loggedIn()).toBe(true);

    const deviceId = await invoke<string>('get_device_id', {});
    expect((platform.requests[0].json as { data: { device_id: string } }).data.device_id).toBe(
      deviceId,
    );

    expect(await stored()).toEqual([token, true]);
    const file = await readFile(join(host().dataDir, 'auth.json'), 'utf8');
    expect(file).toContain('auth_token');
    expect(file).not.toContain(token);

    TestBed.resetTestingModule();
    const restarted = auth();
    await restarted.load();
    expect(restarted.token()).toBe(token);
    expect(restarted.tokenStatus()).toBe('valid');
  });

  it('keeps the old token when a sign-in fails', async () => {
    const service = auth();
    await service.login('pharmacy', 'secret');
    const old = service.token();

    const refused = await service.login('pharmacy', 'wrong').catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(ApiError);
    expect((refused as ApiError).message).toBe(WRONG_PASSWORD_MESSAGE);
    expect(service.token()).toBe(old);
    expect(await stored()).toEqual([old, true]);
  });

  it.each<[string, () => string, string | null, boolean]>([
    ['expired', () => makeToken({ exp: Date.now() / 1000 - 60 }), 'expired', false],
    ['unreadable', () => 'not.a.token', 'expired', false],
    ['expiring', () => makeToken({ exp: Date.now() / 1000 + 3600 }), 'expiring', true],
    ['valid', () => makeToken({ exp: Date.now() / 1000 + 7 * 86400 }), null, true],
  ])('checks a stored %s token at start-up', async (_, token, reason, kept) => {
    const text = token();
    await store(text);
    const service = auth();
    await service.load();
    await service.checkOnStartup();

    expect(service.reloginReason()).toBe(reason);
    expect(service.token()).toBe(kept ? text : null);
    expect(await stored()).toEqual(kept ? [text, true] : [null, false]);
    if (reason) {
      // Dismissing keeps whatever token there is; the dialog comes back only at the next start.
      service.dismissRelogin();
      expect(service.reloginReason()).toBeNull();
      expect(service.token()).toBe(kept ? text : null);
    }
  });

  it('replaces an expiring token by signing in, which also closes the re-login question', async () => {
    const expiring = makeToken({ exp: Date.now() / 1000 + 3600 });
    await store(expiring);
    const service = auth();
    await service.load();
    await service.checkOnStartup();
    expect(service.reloginReason()).toBe('expiring');

    await service.login('pharmacy', 'secret');
    expect(service.token()).not.toBe(expiring);
    expect(service.reloginReason()).toBeNull();
    expect(await stored()).toEqual([service.token(), true]);
  });

  it('signs out in memory and in the store, leaving the re-login question as it is', async () => {
    await store(makeToken({ exp: Date.now() / 1000 + 3600 }));
    const service = auth();
    await service.load();
    await service.checkOnStartup();
    await service.clearToken();
    expect([service.token(), service.loggedIn(), service.reloginReason()]).toEqual([
      null,
      false,
      'expiring',
    ]);
    expect(await stored()).toEqual([null, false]);
  });

  describe('team id', () => {
    const teamRequests = () => platform.requests.filter((r) => r.path === TEAMS_PATH).length;

    it('fails without a sign-in and asks nothing', async () => {
      const failure = await auth()
        .teamId()
        .catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(ApiError);
      expect([(failure as ApiError).code, (failure as ApiError).message]).toEqual([
        'platform',
        NOT_SIGNED_IN_MESSAGE,
      ]);
      expect(teamRequests()).toBe(0);
    });

    it('asks the platform once per sign-in and answers from memory after that', async () => {
      const service = auth();
      await service.login('pharmacy', 'secret');
      expect(await service.teamId()).toBe(12);
      expect(await service.teamId()).toBe(12);
      expect(teamRequests()).toBe(1);
      expect(platform.requests.find((r) => r.path === TEAMS_PATH)?.headers['auth-token']).toBe(
        service.token(),
      );

      await service.login('pharmacy', 'secret');
      await service.teamId();
      expect(teamRequests()).toBe(2);
      await service.clearToken();
      await expect(service.teamId()).rejects.toThrow(NOT_SIGNED_IN_MESSAGE);
    });

    it('asks again after a failed lookup, which passes an expired sign-in through', async () => {
      const service = auth();
      await service.login('pharmacy', 'secret');
      platform.answer(TEAMS_PATH, () => ({ status: 401, body: {} }));
      await expect(service.teamId()).rejects.toBeInstanceOf(AuthExpiredError);
      platform.reset();
      platform.answer(TEAMS_PATH, () => ok({ teams: [{ team_id: 3 }] }));
      expect(await service.teamId()).toBe(3);
      expect(teamRequests()).toBe(1);
    });

    it.each<[string, unknown[]]>([
      ['no team', []],
      [
        'a first team whose id is text, even with a numeric one after it',
        [{ team_id: '12' }, { team_id: 13 }],
      ],
      ['a first entry without an id', [{ name: 'x' }]],
    ])('fails for %s', async (_, teams) => {
      const service = auth();
      await service.login('pharmacy', 'secret');
      platform.answer(TEAMS_PATH, () => ok({ teams }));
      const failure = await service.teamId().catch((e: unknown) => e);
      expect([(failure as ApiError).code, (failure as ApiError).message]).toEqual([
        'platform',
        NO_TEAM_MESSAGE,
      ]);
    });

    it('does not keep an answer whose lookup was overtaken by a new sign-in', async () => {
      const service = auth();
      await service.login('pharmacy', 'secret');
      let release!: () => void;
      const held = new Promise<void>((r) => (release = r));
      platform.answer(TEAMS_PATH, async () => {
        await held;
        return ok({ teams: [{ team_id: 41 }] });
      });
      platform.answer(LOGIN_PATH, () =>
        ok({ 'auth-token': makeToken({ exp: Date.now() / 1000 + 86400 * 9 }) }),
      );

      const lookup = service.teamId();
      await vi.waitFor(() => expect(teamRequests()).toBe(1));
      await service.login('pharmacy', 'secret');
      release();
      expect(await lookup).toBe(41);

      platform.answer(TEAMS_PATH, () => ok({ teams: [{ team_id: 42 }] }));
      expect(await service.teamId()).toBe(42);
      expect(teamRequests()).toBe(2);
    });
  });
});

describe('AuthService when auth.json cannot be opened', () => {
  const host = useDevhost();
  let platform: FakePlatform;

  beforeAll(async () => {
    platform = await startFakePlatform();
  });
  afterAll(() => platform.close());

  it('starts signed out, holds a new sign-in for the run although it cannot be kept, and signs out quietly', async () => {
    // A folder where the store file should be cannot be read as one.
    await mkdir(join(host().dataDir, 'auth.json', 'x'), { recursive: true });
    TestBed.configureTestingModule({
      providers: [
        {
          provide: ENVIRONMENT,
          useValue: { apiBaseUrl: platform.url, apiKey: platform.apiKey, feedbackUrl: '' },
        },
      ],
    });
    const auth = TestBed.inject(AuthService);
    await expect(auth.load()).resolves.toBeUndefined();
    expect(auth.token()).toBeNull();

    const failure = await auth.login('pharmacy', 'secret').catch((e: unknown) => e);
    expect(typeof failure).toBe('string');
    expect(platform.issuedTokens.has(auth.token()!)).toBe(true);
    expect(auth.loggedIn()).toBe(true);

    await expect(auth.clearToken()).resolves.toBeUndefined();
    expect(auth.token()).toBeNull();
  });
});
