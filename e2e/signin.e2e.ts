import { existsSync } from 'node:fs';
import { mkdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { hostInvoke, openApp, storeValue, type AppSession, pageErrors } from './support/app';
import { LOGIN_PATH, makeToken, ok, refused, type PlatformAnswer } from './support/fake-platform';
import { holdCalls } from './support/held-calls';
import {
  colorOf,
  dialogReady,
  openSettings,
  reloginDialog,
  settingsDialog,
  startAs,
  themeColor,
} from './support/screens';

const EXPIRING_TEXT = '雲端辨識的登入將在 1 天內到期，請重新登入以免辨識中斷。';
const EXPIRED_TEXT = '雲端辨識的登入已失效，請重新登入後才能使用辨識。';
const NOTICE =
  '注意：開啟後處方箋影像（含病患個人資料）將上傳至 Tessaly 平台進行辨識，不再全程於本機處理。 調劑日期不會由辨識帶入，預設為建檔當天，請自行確認。';

const account = (scope: Locator) => scope.locator('input[name="login_account"]');
const password = (scope: Locator) => scope.locator('input[name="login_password"]');
const loginButton = (scope: Locator) => scope.getByRole('button', { name: '登入' });
const cloudSwitch = (dialog: Locator) => dialog.locator('p-toggleswitch[name="cloud_mode"]');
const loginLogs = (app: AppSession) => app.platform.requests.filter((r) => r.path === LOGIN_PATH);

async function storedSettings(app: AppSession): Promise<unknown> {
  const file = join(app.host.dataDir, 'settings.json');
  return existsSync(file) ? JSON.parse(await readFile(file, 'utf8')).settings : undefined;
}

async function storedAuth(app: AppSession): Promise<Record<string, unknown>> {
  const file = join(app.host.dataDir, 'auth.json');
  return existsSync(file) ? JSON.parse(await readFile(file, 'utf8')) : {};
}

async function signIn(scope: Locator, name: string, secret: string): Promise<void> {
  await account(scope).fill(name);
  await password(scope).fill(secret);
  await loginButton(scope).click();
}

describe('settings dialog', () => {
  let app: AppSession;
  let page: Page;

  beforeAll(async () => {
    app = await openApp();
    page = app.page;
    await startAs(page, '王藥師');
  });
  afterAll(async () => {
    expect(app && pageErrors(app)).toEqual([]);
    await app?.close();
  });

  it('opens with the defaults, the notice and the sign-in form', async () => {
    const dialog = await openSettings(page);
    expect(await dialog.locator('.p-dialog-title').textContent()).toBe('設定');
    expect(await dialog.locator('input[name="pharmacy_name"]').inputValue()).toBe('');
    expect(await cloudSwitch(dialog).locator('input').isChecked()).toBe(true);
    expect(await dialog.locator('.phi-warning').textContent()).toBe(NOTICE);
    expect(await dialog.locator('.login-block app-login-form').count()).toBe(1);
    expect(await password(dialog).getAttribute('type')).toBe('password');
    expect(await loginButton(dialog).isDisabled()).toBe(true);
    // Layout width (the opening animation scales the box for a moment).
    expect(await dialog.evaluate((e) => (e as HTMLElement).offsetWidth)).toBe(28 * 16);
    await app.screenshot('settings-dialog');
  });

  it('shows and hides the notice and the sign-in block with the switch, before any save', async () => {
    const dialog = settingsDialog(page);
    await cloudSwitch(dialog).click();
    await expect.poll(() => dialog.locator('.phi-warning').count()).toBe(0);
    expect(await dialog.locator('.login-block').count()).toBe(0);
    await cloudSwitch(dialog).click();
    await expect.poll(() => dialog.locator('.phi-warning').count()).toBe(1);
    expect(await dialog.locator('.login-block app-login-form').count()).toBe(1);
    expect(await storedSettings(app)).toBeUndefined();
  });

  it('does not save on Enter in the name while the sign-in form stands in the dialog', async () => {
    const dialog = settingsDialog(page);
    await dialog.locator('input[name="pharmacy_name"]').fill('不會存');
    await dialog.locator('input[name="pharmacy_name"]').press('Enter');
    expect(await dialog.isVisible()).toBe(true);
    expect(await storedSettings(app)).toBeUndefined();
    await dialog.getByRole('button', { name: '取消' }).click();
    await dialog.waitFor({ state: 'hidden' });
  });

  it('stores nothing when closed by "取消", Escape, the close icon or a press outside', async () => {
    const closers: [string, () => Promise<void>][] = [
      ['取消', () => settingsDialog(page).getByRole('button', { name: '取消' }).click()],
      ['Escape', () => page.keyboard.press('Escape')],
      ['close icon', () => settingsDialog(page).locator('.p-dialog-close-button').click()],
      ['outside', () => page.mouse.click(1270, 790)],
    ];
    for (const [name, close] of closers) {
      const dialog = await openSettings(page);
      expect(await dialog.locator('input[name="pharmacy_name"]').inputValue(), name).toBe('');
      await dialog.locator('input[name="pharmacy_name"]').fill(`放棄的名字 ${name}`);
      await cloudSwitch(dialog).click();
      await close();
      await dialog.waitFor({ state: 'hidden' });
      expect(await storedSettings(app), name).toBeUndefined();
      expect(await page.title()).toBe('quillmark');
    }
  });

  it.each<[string, () => PlatformAnswer | 'unreachable', string]>([
    ['unreachable platform', () => 'unreachable', '連不到伺服器，請確認網路連線後再試'],
    [
      '401',
      () => ({ status: 401, body: { returnCode: 'ERROR', message: 'x' } }),
      '登入已失效，請重新登入',
    ],
    ['invalid-user message', () => refused('無效的使用者', 200, 'OK'), '登入已失效，請重新登入'],
    ['refused with a message', () => refused('  帳號已停用 '), '帳號已停用'],
    ['refused without a message', () => ({ status: 500, body: '' }), '伺服器回應異常（500）'],
    ['no token in the reply', () => ok({}), '登入回應缺少 token，請再試一次'],
  ])('shows the sign-in failure text: %s', async (_, answer, text) => {
    const dialog = await openSettings(page);
    app.platform.reset();
    const reply = answer();
    if (reply === 'unreachable') {
      app.platformReachable = false;
    } else {
      app.platform.answer(LOGIN_PATH, () => reply);
    }
    try {
      await signIn(dialog, 'pharmacy', 'secret');
      const error = dialog.locator('app-login-form .error');
      await expect.poll(() => error.textContent()).toBe(text);
      expect(await colorOf(error)).toBe(await themeColor(page, '--p-red-500'));
      expect(await password(dialog).inputValue()).toBe('secret');
      expect(await loginButton(dialog).isEnabled()).toBe(true);
    } finally {
      app.platformReachable = true;
      app.platform.reset();
      await dialog.getByRole('button', { name: '取消' }).click();
      await dialog.waitFor({ state: 'hidden' });
    }
  });

  it('shows the platform wording for a wrong password', async () => {
    const dialog = await openSettings(page);
    await signIn(dialog, 'pharmacy', 'wrong');
    await expect
      .poll(() => dialog.locator('app-login-form .error').textContent())
      .toBe('帳號或密碼錯誤');
    await dialog.getByRole('button', { name: '取消' }).click();
    await dialog.waitFor({ state: 'hidden' });
  });

  it('signs in once while busy, with the account trimmed, and keeps it after a cancel', async () => {
    app.platform.reset();
    const dialog = await openSettings(page);
    await dialog.locator('input[name="pharmacy_name"]').fill('不存的名字');
    let release!: () => void;
    const held = new Promise<void>((done) => (release = done));
    app.platform.answer(LOGIN_PATH, async (request) => {
      await held;
      const data = (request.json as { data: { account: string } }).data;
      const token = makeToken({
        sub: data.account,
        exp: Math.floor(Date.now() / 1000) + 86400 * 30,
      });
      app.platform.issuedTokens.add(token);
      return ok({ 'auth-token': token });
    });
    await account(dialog).fill('  pharmacy ');
    await password(dialog).fill('  ');
    await password(dialog).press('Enter');
    await expect.poll(() => loginButton(dialog).isDisabled()).toBe(true);
    expect(await account(dialog).isDisabled()).toBe(true);
    expect(await password(dialog).isDisabled()).toBe(true);
    await page.keyboard.press('Enter');
    await loginButton(dialog).click({ force: true });
    release();

    await dialog.locator('.login-row .login-status').waitFor();
    expect(await dialog.locator('.login-row .login-status').textContent()).toBe('已登入');
    expect(await colorOf(dialog.locator('.login-status'))).toBe(
      await themeColor(page, '--p-green-600'),
    );
    const logins = loginLogs(app);
    expect(logins).toHaveLength(1);
    expect((logins[0].json as { data: Record<string, unknown> }).data).toMatchObject({
      account: 'pharmacy',
      password: '  ',
    });
    app.platform.reset();

    await dialog.getByRole('button', { name: '取消' }).click();
    await dialog.waitFor({ state: 'hidden' });
    expect(await storedSettings(app)).toBeUndefined();
    await expect.poll(() => storedAuth(app)).toHaveProperty('auth_token');
    const stored = await storedAuth(app);
    // The host keeps the token protected, never in the clear.
    for (const token of app.platform.issuedTokens) {
      expect(JSON.stringify(stored)).not.toContain(token);
    }

    const again = await openSettings(page);
    expect(await again.locator('.login-status').textContent()).toBe('已登入');
    expect(await again.locator('input[name="pharmacy_name"]').inputValue()).toBe('');
  });

  it('keeps the sign-in when the switch goes off, and saves the switch and the trimmed name', async () => {
    const dialog = settingsDialog(page);
    await cloudSwitch(dialog).click();
    await expect.poll(() => dialog.locator('.login-block').count()).toBe(0);
    await dialog.locator('input[name="pharmacy_name"]').fill(' 仁愛藥局  ');
    // The name is now the form's only text field: Enter saves.
    await dialog.locator('input[name="pharmacy_name"]').press('Enter');
    await dialog.waitFor({ state: 'hidden' });
    expect(await storedSettings(app)).toEqual({ pharmacy_name: '仁愛藥局', cloud_mode: false });
    expect(await page.title()).toBe('仁愛藥局quillmark');
    // The window's own title follows the page's.
    await expect.poll(async () => (await app.window()).titles['main']).toBe('仁愛藥局quillmark');
    expect(await storedAuth(app)).toHaveProperty('auth_token');
  });

  it('signs out with "登出" and shows the form again; the settings stay', async () => {
    const dialog = await openSettings(page);
    expect(await cloudSwitch(dialog).locator('input').isChecked()).toBe(false);
    await cloudSwitch(dialog).click();
    await dialog.getByRole('button', { name: '登出' }).click();
    await dialog.locator('app-login-form').waitFor();
    expect(await account(dialog).inputValue()).toBe('');
    await expect.poll(() => storedAuth(app)).not.toHaveProperty('auth_token');
    expect(await storedSettings(app)).toEqual({ pharmacy_name: '仁愛藥局', cloud_mode: false });

    // An empty name is stored empty.
    await dialog.locator('input[name="pharmacy_name"]').fill('   ');
    await dialog.getByRole('button', { name: '存檔' }).click();
    await dialog.waitFor({ state: 'hidden' });
    expect(await storedSettings(app)).toEqual({ pharmacy_name: '', cloud_mode: true });
    expect(await page.title()).toBe('quillmark');
    await expect.poll(async () => (await app.window()).titles['main']).toBe('quillmark');
  });

  /**
   * Saves a name while the store write is held, closes the dialog with Escape and opens it
   * again, then lets the write end (as the host's failure when `failure` is given). Resolves
   * once the late save has finished, with the dialog as it then is.
   */
  async function saveLandingAfterReopen(failure?: string): Promise<Locator> {
    const dialog = await openSettings(page);
    const write = await holdCalls(page, app.host.url, 'plugin:store|set');
    try {
      await dialog.locator('input[name="pharmacy_name"]').fill('晚到藥局');
      await dialog.getByRole('button', { name: '存檔' }).click();
      await expect.poll(() => write.count()).toBe(1);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'hidden' });
      await openSettings(page);
      write.release(failure);
      // The footer buttons stay disabled while the save runs.
      await expect.poll(() => dialog.locator('.p-dialog-footer button:disabled').count()).toBe(0);
    } finally {
      write.release();
      await write.stop();
    }
    return dialog;
  }

  it('keeps the dialog opened again open and without an error when an earlier save fails late', async () => {
    const before = await storedSettings(app);
    const dialog = await saveLandingAfterReopen('disk full');
    expect(await dialog.isVisible()).toBe(true);
    expect(await dialog.locator('form > .error').count()).toBe(0);
    expect(await dialog.locator('input[name="pharmacy_name"]').inputValue()).toBe('');
    expect(await storedSettings(app)).toEqual(before);
    await dialog.getByRole('button', { name: '取消' }).click();
    await dialog.waitFor({ state: 'hidden' });
  });

  it('keeps the dialog opened again open when an earlier save lands late, showing what it stored', async () => {
    const dialog = await saveLandingAfterReopen();
    await expect
      .poll(() => storedSettings(app))
      .toEqual({ pharmacy_name: '晚到藥局', cloud_mode: true });
    expect(await page.title()).toBe('晚到藥局quillmark');
    expect(await dialog.isVisible()).toBe(true);
    expect(await dialog.locator('form > .error').count()).toBe(0);
    expect(await dialog.locator('input[name="pharmacy_name"]').inputValue()).toBe('晚到藥局');
    await dialog.getByRole('button', { name: '取消' }).click();
    await dialog.waitFor({ state: 'hidden' });
  });
});

describe('settings that cannot be stored', () => {
  let app: AppSession;

  beforeAll(async () => {
    // Both store files unreadable: the settings stay at their defaults and saving fails.
    app = await openApp({
      seed: async (host) => {
        await mkdir(join(host.dataDir, 'settings.json'), { recursive: true });
        await mkdir(join(host.dataDir, 'auth.json'), { recursive: true });
      },
    });
    await startAs(app.page, '王藥師');
  });
  afterAll(async () => {
    expect(app && pageErrors(app)).toEqual([]);
    await app?.close();
  });

  it('keeps the dialog open with "存檔失敗，請再試一次。" and the edits', async () => {
    const dialog = await openSettings(app.page);
    await dialog.locator('input[name="pharmacy_name"]').fill('杏林藥局');
    await dialog.getByRole('button', { name: '存檔' }).click();
    const error = dialog.locator('form > .error');
    await expect.poll(() => error.textContent()).toBe('存檔失敗，請再試一次。');
    expect(await dialog.isVisible()).toBe(true);
    expect(await dialog.locator('input[name="pharmacy_name"]').inputValue()).toBe('杏林藥局');
    expect(await app.page.title()).toBe('quillmark');
  });

  it('holds a sign-in whose token could not be stored, as after a success', async () => {
    const dialog = settingsDialog(app.page);
    await signIn(dialog, 'pharmacy', 'secret');
    await expect.poll(() => dialog.locator('.login-status').textContent()).toBe('已登入');
  });
});

describe('re-login at start-up', () => {
  let app: AppSession;
  let page: Page;
  let starts = 0;
  const now = () => Math.floor(Date.now() / 1000);

  async function startWithToken(token: string): Promise<Locator> {
    await storeValue(app.host, 'auth.json', 'auth_token', token);
    await page.reload();
    const dialog = reloginDialog(page);
    await dialogReady(page, dialog);
    return dialog;
  }

  beforeAll(async () => {
    app = await openApp();
    page = app.page;
  });
  afterAll(async () => {
    expect(app && pageErrors(app)).toEqual([]);
    await app?.close();
  });

  it.each<[string, (dialog: Locator) => Promise<void>]>([
    ['稍後再說', (dialog) => dialog.getByRole('button', { name: '稍後再說' }).click()],
    ['the close icon', (dialog) => dialog.locator('.p-dialog-close-button').click()],
    ['Escape', () => page.keyboard.press('Escape')],
  ])('asks about a sign-in expiring within a day; %s closes it for the run', async (_, close) => {
    const dialog = await startWithToken(makeToken({ exp: now() + 3600 }));
    expect(await dialog.locator('.p-dialog-title').textContent()).toBe('請重新登入');
    expect(await dialog.locator('.relogin-hint').textContent()).toBe(EXPIRING_TEXT);
    expect(await dialog.locator('app-login-form').count()).toBe(1);
    expect(await dialog.evaluate((e) => (e as HTMLElement).offsetWidth)).toBe(24 * 16);
    // Opened over the chooser of this start; a press outside does nothing.
    await page.mouse.click(1270, 790);
    expect(await dialog.isVisible()).toBe(true);
    if (_ === '稍後再說') {
      await app.screenshot('relogin-expiring');
    }
    await close(dialog);
    await dialog.waitFor({ state: 'hidden' });
    // The token stays; the dialog does not come back while the run lasts.
    expect(await storedAuth(app)).toHaveProperty('auth_token');
    await startAs(page, `藥師${++starts}`);
    expect(await dialog.isVisible()).toBe(false);
  });

  it.each([
    ['expired', () => makeToken({ exp: now() - 60 })],
    ['unreadable', () => 'not-a-token'],
  ])('asks for a new sign-in for an %s token and removes it from the store', async (_, token) => {
    const dialog = await startWithToken(token());
    expect(await dialog.locator('.relogin-hint').textContent()).toBe(EXPIRED_TEXT);
    await expect.poll(async () => storedAuth(app)).not.toHaveProperty('auth_token');
    await dialog.getByRole('button', { name: '稍後再說' }).click();
    await dialog.waitFor({ state: 'hidden' });
  });

  it('keeps what is typed in its own sign-in form, apart from the settings dialog', async () => {
    const dialog = await startWithToken(makeToken({ exp: now() + 600 }));
    await account(dialog).fill('typed-here');
    await dialog.getByRole('button', { name: '稍後再說' }).click();
    await dialog.waitFor({ state: 'hidden' });
    await startAs(page, `藥師${++starts}`);
    // The expiring sign-in still holds: sign out to bring up this dialog's own form.
    const settings = await openSettings(page);
    await settings.getByRole('button', { name: '登出' }).click();
    await account(settings).waitFor();
    expect(await account(settings).inputValue()).toBe('');
    await settings.getByRole('button', { name: '取消' }).click();
    await settings.waitFor({ state: 'hidden' });
  });

  it('closes after a sign-in made in the dialog; the settings dialog then shows it', async () => {
    const dialog = await startWithToken(makeToken({ exp: now() + 600 }));
    await signIn(dialog, 'pharmacy', 'secret');
    await dialog.waitFor({ state: 'hidden' });
    expect(loginLogs(app)).toHaveLength(1);
    await startAs(page, '張藥師');
    const settings = await openSettings(page);
    expect(await settings.locator('.login-status').textContent()).toBe('已登入');
  });

  it('opens for nothing when no token is stored', async () => {
    const rid = await hostInvoke<number>(app.host, 'plugin:store|load', { path: 'auth.json' });
    await hostInvoke(app.host, 'plugin:store|delete', { rid, key: 'auth_token' });
    await hostInvoke(app.host, 'plugin:store|save', { rid });
    await page.reload();
    await startAs(page, '陳藥師');
    expect(await reloginDialog(page).isVisible()).toBe(false);
  });
});
