import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { hostInvoke, openApp, pageErrors, selectInDatabase, type AppSession } from './support/app';
import {
  addInChooser,
  chooser,
  colorOf,
  confirmDialog,
  dialogReady,
  focusedText,
  identityButton,
  mainArea,
  pickInChooser,
  startAs,
  tab,
  themeColor,
} from './support/screens';

const admin = (page: Page): Locator => mainArea(page).locator('app-user-admin');
const row = (page: Page, id: number): Locator =>
  admin(page).locator('.row', { has: page.locator(`input[name="user_name_${id}"]`) });
const nameInput = (page: Page, id: number): Locator =>
  admin(page).locator(`input[name="user_name_${id}"]`);
const renameButton = (page: Page, id: number): Locator =>
  row(page, id).locator('button[title="改名"]');
const deactivateButton = (page: Page, id: number): Locator =>
  row(page, id).getByRole('button', { name: '停用' });
const rowNames = (page: Page): Promise<string[]> =>
  admin(page)
    .locator('.row input')
    .evaluateAll((inputs) => inputs.map((input) => (input as HTMLInputElement).value));

async function showUsersTab(page: Page): Promise<void> {
  await tab(page, '使用者管理').click();
  await admin(page).locator('.row').first().waitFor();
}

async function activeNamesInDatabase(app: AppSession): Promise<string[]> {
  const query = 'SELECT name FROM users WHERE deleted_at IS NULL ORDER BY id';
  return (await selectInDatabase<{ name: string }>(app.host, query)).map((r) => r.name);
}

describe('identity switching and user administration', () => {
  let app: AppSession;
  let page: Page;

  beforeAll(async () => {
    app = await openApp();
    page = app.page;
    await startAs(page, '王藥師'); // id 1
  });
  afterAll(async () => {
    expect(app && pageErrors(app)).toEqual([]);
    await app?.close();
  });

  it('switching: "取消" keeps the identity, adding does not pick, picking replaces it', async () => {
    await identityButton(page).click();
    await dialogReady(page, chooser(page));
    const cancel = chooser(page).getByRole('button', { name: '取消' });
    expect(await cancel.locator('.pi-times').count()).toBe(1);
    await addInChooser(page, '李藥師'); // id 2
    await chooser(page).locator('.user-button', { hasText: '李藥師' }).waitFor();
    await cancel.click();
    await chooser(page).waitFor({ state: 'detached' });
    expect((await identityButton(page).textContent())?.trim()).toBe('王藥師');

    await identityButton(page).click();
    await pickInChooser(page, '李藥師');
    await chooser(page).waitFor({ state: 'detached' });
    expect((await identityButton(page).textContent())?.trim()).toBe('李藥師');

    await identityButton(page).click();
    await pickInChooser(page, '王藥師');
    await chooser(page).waitFor({ state: 'detached' });
  });

  it('marks the current identity: badge, disabled "停用" with its title', async () => {
    await showUsersTab(page);
    expect(await admin(page).locator('.title').textContent()).toBe('使用者（藥師）名單');
    expect(await admin(page).locator('.hint').first().textContent()).toBe(
      '改名會同步反映在歷史紀錄；停用後不再出現於選人清單，歷史紀錄仍顯示其名。 目前使用中的身分不可停用，請先換人再停用。',
    );
    expect(await rowNames(page)).toEqual(['王藥師', '李藥師']);
    expect((await row(page, 1).locator('.self-badge').textContent())?.trim()).toBe('目前身分');
    expect(await row(page, 2).locator('.self-badge').count()).toBe(0);
    expect(await deactivateButton(page, 1).isDisabled()).toBe(true);
    expect(await deactivateButton(page, 1).getAttribute('title')).toBe('不可停用目前使用中的身分');
    expect(await deactivateButton(page, 2).isDisabled()).toBe(false);
    expect(await deactivateButton(page, 2).getAttribute('title')).toBe('停用');
    // The badge sits inside the right end of the input, which leaves it room.
    const input = await nameInput(page, 1).boundingBox();
    const badge = await row(page, 1).locator('.self-badge').boundingBox();
    expect(badge!.x + badge!.width).toBeLessThanOrEqual(input!.x + input!.width);
    expect(badge!.x).toBeGreaterThan(input!.x + input!.width / 2);
    await app.screenshot('user-admin');
  });

  it('renames only on a real change; the identity button follows its own user', async () => {
    const cases: [string, boolean][] = [
      ['王藥師', false],
      ['  王藥師\u3000', false],
      ['   ', false],
      ['王大藥師', true],
    ];
    for (const [draft, enabled] of cases) {
      await nameInput(page, 1).fill(draft);
      await expect
        .poll(() => renameButton(page, 1).isEnabled(), { message: JSON.stringify(draft) })
        .toBe(enabled);
    }
    await nameInput(page, 1).fill(' 王大藥師 ');
    await renameButton(page, 1).click();
    await expect.poll(() => identityButton(page).textContent()).toContain('王大藥師');
    // The list is read again: the draft shows the stored name.
    await expect.poll(() => nameInput(page, 1).inputValue()).toBe('王大藥師');
    await expect.poll(() => nameInput(page, 1).isEnabled()).toBe(true);

    await nameInput(page, 2).fill('李小藥師');
    await renameButton(page, 2).click();
    await expect.poll(() => activeNamesInDatabase(app)).toEqual(['王大藥師', '李小藥師']);
    await expect.poll(() => nameInput(page, 2).isEnabled()).toBe(true);
    expect((await identityButton(page).textContent())?.trim()).toBe('王大藥師');
  });

  it('adds at the end after the reload, duplicates included, and clears the input', async () => {
    const input = admin(page).locator('input[name="new_user_name"]');
    const add = admin(page).locator('button[title="新增"]');
    expect(await input.getAttribute('placeholder')).toBe('新增使用者（姓名）');
    await input.fill('  ');
    expect(await add.isDisabled()).toBe(true);
    await input.fill('李小藥師');
    await input.press('Enter');
    await expect.poll(() => rowNames(page)).toEqual(['王大藥師', '李小藥師', '李小藥師']);
    expect(await input.inputValue()).toBe('');
  });

  it('asks before deactivating; every way of saying no leaves the user', async () => {
    const dialog = confirmDialog(page);
    const closers: [string, () => Promise<void>][] = [
      ['取消', () => dialog.getByRole('button', { name: '取消' }).click()],
      ['Escape', () => page.keyboard.press('Escape')],
      ['close icon', () => dialog.locator('.p-dialog-close-button').click()],
    ];
    for (const [name, close] of closers) {
      await deactivateButton(page, 2).click();
      await dialog.waitFor();
      expect(await dialog.locator('.p-dialog-title').textContent(), name).toBe('停用使用者');
      expect(await dialog.locator('.p-confirmdialog-message').textContent()).toBe(
        '確定停用「李小藥師」？停用後將無法再以此身分登入，僅歷史紀錄仍顯示其名字。',
      );
      expect(await dialog.locator('.p-confirmdialog-icon').getAttribute('class')).toContain(
        'pi pi-exclamation-triangle',
      );
      const buttons = dialog.locator('.p-dialog-footer button');
      // Shown as "取消" then "停用" (left to right); the accept button has the focus.
      const boxes = await Promise.all(
        ['取消', '停用'].map((label) => dialog.getByRole('button', { name: label }).boundingBox()),
      );
      expect(boxes[0]!.x).toBeLessThan(boxes[1]!.x);
      expect(await buttons.count()).toBe(2);
      await expect.poll(() => focusedText(page)).toBe('停用');
      if (name === '取消') {
        await app.screenshot('confirm-deactivate');
      }
      await close();
      await dialog.waitFor({ state: 'hidden' });
      expect(await rowNames(page), name).toEqual(['王大藥師', '李小藥師', '李小藥師']);
    }
    expect(await activeNamesInDatabase(app)).toEqual(['王大藥師', '李小藥師', '李小藥師']);
  });

  it('deactivates after yes, in the danger style; the row goes away', async () => {
    await deactivateButton(page, 2).click();
    const accept = confirmDialog(page).getByRole('button', { name: '停用' });
    await accept.waitFor();
    expect(await accept.getAttribute('class')).toContain('p-button-danger');
    expect(await colorOf(accept)).toBe('rgb(255, 255, 255)');
    expect(await accept.evaluate((b) => getComputedStyle(b).backgroundColor)).toBe(
      await themeColor(page, '--p-red-500'),
    );
    await accept.click();
    await expect.poll(() => rowNames(page)).toEqual(['王大藥師', '李小藥師']);
    expect(await activeNamesInDatabase(app)).toEqual(['王大藥師', '李小藥師']);
  });

  it('moves the badge and the disabled button with the identity', async () => {
    await identityButton(page).click();
    await dialogReady(page, chooser(page));
    // The deactivated user is gone from the chooser.
    await expect
      .poll(async () =>
        (await chooser(page).locator('.user-button').allTextContents()).map((t) => t.trim()),
      )
      .toEqual(['王大藥師', '李小藥師']);
    await pickInChooser(page, '李小藥師');
    await chooser(page).waitFor({ state: 'detached' });
    expect(await row(page, 3).locator('.self-badge').count()).toBe(1);
    expect(await row(page, 1).locator('.self-badge').count()).toBe(0);
    expect(await deactivateButton(page, 3).isDisabled()).toBe(true);
    expect(await deactivateButton(page, 1).isDisabled()).toBe(false);
  });

  it('shows "操作失敗：" and keeps the drafts when a change fails', async () => {
    // Deactivated elsewhere meanwhile: the screen still lists the user.
    const db = await hostInvoke<string>(app.host, 'plugin:sql|load', { db: 'sqlite:quillmark.db' });
    await hostInvoke(app.host, 'plugin:sql|execute', {
      db,
      query: "UPDATE users SET deleted_at = datetime('now') WHERE id = 1",
      values: [],
    });
    await nameInput(page, 1).fill('改不了');
    await renameButton(page, 1).click();
    const error = admin(page).locator('.error');
    await expect.poll(() => error.textContent()).toBe('操作失敗：Error: User not found');
    expect(await colorOf(error)).toBe(await themeColor(page, '--p-red-500'));
    expect(await nameInput(page, 1).inputValue()).toBe('改不了');
    expect(await rowNames(page)).toEqual(['改不了', '李小藥師']);

    // The next change clears the message and reloads the list.
    await nameInput(page, 3).fill('李藥師');
    await renameButton(page, 3).click();
    await expect.poll(() => rowNames(page)).toEqual(['李藥師']);
    expect(await error.count()).toBe(0);
    expect((await identityButton(page).textContent())?.trim()).toBe('李藥師');
  });
});
