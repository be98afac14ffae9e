import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { FEEDBACK_URL, hostInvoke, openApp, type AppSession, pageErrors } from './support/app';
import { holdCalls } from './support/held-calls';
import {
  addInChooser,
  chooser,
  colorOf,
  identityButton,
  mainArea,
  openSettings,
  pickInChooser,
  startAs,
  statusLine,
  tab,
  themeColor,
} from './support/screens';

describe('first start on an empty database', () => {
  let app: AppSession;
  let page: Page;

  beforeAll(async () => {
    app = await openApp();
    page = app.page;
  });
  afterAll(async () => {
    expect(app && pageErrors(app)).toEqual([]);
    await app?.close();
  });

  it('is ready, with the chooser open and not dismissable, and nothing else shown', async () => {
    await expect.poll(() => statusLine(page).textContent()).toBe('已就緒');
    expect(await statusLine(page).getAttribute('class')).toContain('ok');
    expect(await colorOf(statusLine(page))).toBe(await themeColor(page, '--p-text-muted-color'));

    await chooser(page).waitFor();
    expect(await chooser(page).locator('.p-dialog-title').textContent()).toBe('選擇身分');
    expect(await chooser(page).getByText('尚無使用者，請先新增第一位藥師。').count()).toBe(1);
    expect(await chooser(page).getByRole('button', { name: '取消' }).count()).toBe(0);
    expect(await chooser(page).locator('.p-dialog-close-button').count()).toBe(0);
    expect(await chooser(page).locator('input[name="new_name"]').getAttribute('placeholder')).toBe(
      '新增使用者（姓名）',
    );
    expect(await identityButton(page).count()).toBe(0);
    expect(await mainArea(page).innerHTML()).not.toContain('app-');

    // The side navigation, laid out as the frame's fixed column.
    const nav = await page.locator('nav.side').boundingBox();
    const rem = await page.evaluate(() =>
      parseFloat(getComputedStyle(document.documentElement).fontSize),
    );
    expect(nav?.width).toBe(14 * rem);
    const labels = (await page.locator('.tab').allTextContents()).map((text) => text.trim());
    expect(labels).toEqual(['處方箋建檔', '處方箋查詢', '使用者管理']);
    expect(
      await page.locator('.tab i').evaluateAll((icons) => icons.map((i) => i.className)),
    ).toEqual(['pi pi-file-edit', 'pi pi-search', 'pi pi-users']);
    await app.screenshot('first-start');
  });

  it('keeps the chooser open on Escape and on a press outside it', async () => {
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 790);
    expect(await chooser(page).isVisible()).toBe(true);
  });

  it('adds nothing for a name of blanks', async () => {
    const input = chooser(page).locator('input[name="new_name"]');
    await input.fill(' \u3000 ');
    expect(await chooser(page).locator('button[type="submit"]').isDisabled()).toBe(true);
    await input.press('Enter');
    expect(await chooser(page).locator('.user-button').count()).toBe(0);
    await input.fill('');
  });

  it('adds the first pharmacist, then picking them shows the search tab and their name', async () => {
    await addInChooser(page, '  王小明  ');
    await expect
      .poll(() => chooser(page).locator('.user-button').allTextContents())
      .toEqual([expect.stringContaining('王小明')]);
    expect(
      await chooser(page)
        .getByText('點擊目前的操作者即完成選擇，之後的建檔／修改會記錄在其名下。')
        .count(),
    ).toBe(1);
    expect(await chooser(page).locator('input[name="new_name"]').inputValue()).toBe('');
    // Adding does not pick.
    expect(await chooser(page).isVisible()).toBe(true);
    await app.screenshot('chooser');

    await pickInChooser(page, '王小明');
    await chooser(page).waitFor({ state: 'detached' });
    expect((await identityButton(page).textContent())?.trim()).toBe('王小明');
    expect(await identityButton(page).getAttribute('title')).toBe('切換身分');
    expect(await tab(page, '處方箋查詢').getAttribute('class')).toContain('active');
    expect(await mainArea(page).locator('app-prescription-search').count()).toBe(1);
  });

  it('creates a tab screen afresh on every switch', async () => {
    await tab(page, '處方箋建檔').click();
    await mainArea(page).locator('app-prescription-intake').waitFor({ state: 'attached' });
    await page.evaluate(() => {
      (window as unknown as { before: Element | null }).before =
        document.querySelector('app-prescription-intake');
    });
    await tab(page, '使用者管理').click();
    await mainArea(page).locator('app-user-admin').waitFor();
    expect(await mainArea(page).locator('app-prescription-intake').count()).toBe(0);
    await tab(page, '處方箋建檔').click();
    await mainArea(page).locator('app-prescription-intake').waitFor({ state: 'attached' });
    expect(
      await page.evaluate(
        () =>
          document.querySelector('app-prescription-intake') !==
          (window as unknown as { before: Element | null }).before,
      ),
    ).toBe(true);
    await tab(page, '處方箋查詢').click();
  });

  it('titles the page and the window "quillmark", then the stored pharmacy name in front', async () => {
    expect(await page.title()).toBe('quillmark');
    expect((await app.window()).titles['main']).toBe('quillmark');

    const dialog = await openSettings(page);
    await dialog.locator('input[name="pharmacy_name"]').fill('  杏林藥局 ');
    await dialog.getByRole('button', { name: '存檔' }).click();
    await dialog.waitFor({ state: 'hidden' });

    expect(await page.title()).toBe('杏林藥局quillmark');
    await expect.poll(async () => (await app.window()).titles['main']).toBe('杏林藥局quillmark');
    expect(await page.locator('.pharmacy-name').textContent()).toBe('杏林藥局');
    const stored = JSON.parse(await readFile(join(app.host.dataDir, 'settings.json'), 'utf8'));
    expect(stored.settings).toEqual({ pharmacy_name: '杏林藥局', cloud_mode: true });
  });

  it('shows the version and opens the feedback form through the host', async () => {
    expect(await page.locator('.version').textContent()).toBe('v0.1.0');
    await page.getByRole('button', { name: '意見回饋' }).click();
    await expect.poll(async () => (await app.window()).opened_urls).toEqual([FEEDBACK_URL]);
    expect(app.blocked).toEqual([]);
  });

  it('opens the feedback form once for a double click, and again for a later press', async () => {
    const feedback = page.getByRole('button', { name: '意見回饋' });
    const opener = await holdCalls(page, app.host.url, 'plugin:opener|open_url');
    try {
      await feedback.dblclick();
      await expect.poll(() => opener.count()).toBe(1);
      // Time for a second call, had the second click sent one, to reach the routing.
      await page.waitForTimeout(500);
      expect(opener.count()).toBe(1);
      opener.release();
      await expect
        .poll(async () => (await app.window()).opened_urls)
        .toEqual([FEEDBACK_URL, FEEDBACK_URL]);
    } finally {
      opener.release();
      await opener.stop();
    }
    await feedback.click();
    await expect
      .poll(async () => (await app.window()).opened_urls)
      .toEqual([FEEDBACK_URL, FEEDBACK_URL, FEEDBACK_URL]);
  });
});

describe('feedback address that the opener refuses', () => {
  let app: AppSession;
  const refused = 'about:blank#feedback';

  beforeAll(async () => {
    app = await openApp({ feedbackUrl: refused });
  });
  afterAll(async () => {
    expect(app && pageErrors(app)).toEqual([]);
    await app?.close();
  });

  it('is opened by the web view instead', async () => {
    // The chooser is modal: the frame's buttons take clicks once someone is picked.
    await startAs(app.page, '王小明');
    const popup = app.browser.context.waitForEvent('page');
    await app.page.getByRole('button', { name: '意見回饋' }).click();
    expect((await popup).url()).toBe(refused);
    expect((await app.window()).opened_urls).toEqual([]);
  });
});

describe('a database that cannot be opened', () => {
  let app: AppSession;
  let blocker: string;

  beforeAll(async () => {
    // The configuration folder (where the database lives) below a regular file.
    blocker = await mkdtemp(join(tmpdir(), 'quillmark-nodb-'));
    await writeFile(join(blocker, 'file'), '');
    app = await openApp({ devhost: { env: { XDG_CONFIG_HOME: join(blocker, 'file', 'config') } } });
  });
  afterAll(async () => {
    expect(app && pageErrors(app)).toEqual([]);
    await app?.close();
    await rm(blocker, { recursive: true, force: true });
  });

  it('shows the host text after "啟動失敗：" in red and opens no chooser', async () => {
    const hostText = await hostInvoke(app.host, 'plugin:sql|load', {
      db: 'sqlite:quillmark.db',
    }).then(
      () => 'opened',
      (error: unknown) => String(error),
    );
    expect(hostText).not.toBe('opened');
    await expect.poll(() => statusLine(app.page).textContent()).toBe('啟動失敗：' + hostText);
    expect(await statusLine(app.page).getAttribute('class')).not.toContain('ok');
    expect(await colorOf(statusLine(app.page))).toBe(await themeColor(app.page, '--p-red-500'));
    expect(await chooser(app.page).count()).toBe(0);
    await app.screenshot('database-failed');
  });

  it('marks clicked tabs active but shows no screen, and keeps the title', async () => {
    await tab(app.page, '使用者管理').click();
    await expect.poll(() => tab(app.page, '使用者管理').getAttribute('class')).toContain('active');
    expect((await mainArea(app.page).innerHTML()).trim()).not.toContain('app-');
    expect(await app.page.title()).toBe('quillmark');
    expect((await app.window()).titles['main']).toBe('quillmark');
    // The gear still opens the settings dialog.
    const dialog = await openSettings(app.page);
    await dialog.getByRole('button', { name: '取消' }).click();
    await dialog.waitFor({ state: 'hidden' });
  });
});
