import type { Locator, Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openApp, pageErrors, selectInDatabase, type AppSession } from './support/app';
import { chooser, dialogReady, identityButton, mainArea, startAs, tab } from './support/screens';

/** Holds every bridge call of the page for `ms` before it reaches the host. */
async function slowHost(page: Page, hostUrl: string, ms: number): Promise<() => Promise<void>> {
  const pattern = `${hostUrl}ipc/**`;
  const delay = async (route: Route): Promise<void> => {
    await new Promise((resolve) => setTimeout(resolve, ms));
    await route.continue();
  };
  await page.route(pattern, delay);
  return () => page.unroute(pattern, delay);
}

/** Long enough for a second add, had one started, to have reached the database. */
function settleHost(page: Page): Promise<void> {
  return page.waitForTimeout(2000);
}

/**
 * Two presses of the mouse on the button 120 ms apart, as a hurried double click lands, while
 * the page's thread is held for 400 ms (as by a large image being decoded): both presses wait
 * for the page and reach it one after the other.
 */
async function pressTwice(page: Page, button: Locator): Promise<void> {
  const box = await button.boundingBox();
  if (!box) {
    throw new Error('the button is not on the page');
  }
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.evaluate(() => {
    setTimeout(() => {
      const end = performance.now() + 400;
      while (performance.now() < end) {
        // Held.
      }
    });
  });
  await Promise.all([
    page.mouse.click(x, y),
    page.waitForTimeout(120).then(() => page.mouse.click(x, y)),
  ]);
}

function rowNames(admin: Locator): Promise<string[]> {
  return admin
    .locator('.row input')
    .evaluateAll((inputs) => inputs.map((input) => (input as HTMLInputElement).value));
}

async function namesInDatabase(app: AppSession): Promise<string[]> {
  const rows = await selectInDatabase<{ name: string }>(
    app.host,
    'SELECT name FROM users ORDER BY id',
  );
  return rows.map((row) => row.name);
}

// A disabled button takes effect only at the next change detection, and a slow host keeps
// the first add under way: the second press must find the screen busy, not add again.
describe('a double click on "+" with a slow host', () => {
  let app: AppSession;
  let page: Page;

  beforeAll(async () => {
    app = await openApp();
    page = app.page;
    await startAs(page, '王藥師');
  });
  afterAll(async () => {
    const errors = app ? pageErrors(app) : [];
    await app?.close();
    expect(errors).toEqual([]);
  });

  it('adds the pharmacist once in the identity chooser', async () => {
    await identityButton(page).click();
    await dialogReady(page, chooser(page));
    await chooser(page).locator('input[name="new_name"]').fill('李藥師');
    const fast = await slowHost(page, app.host.url, 600);
    await pressTwice(page, chooser(page).locator('button[type="submit"]'));
    await chooser(page).locator('.user-button', { hasText: '李藥師' }).first().waitFor();
    await fast();
    await settleHost(page);
    const shown = await chooser(page).locator('.user-button').count();
    await chooser(page).getByRole('button', { name: '取消' }).click();
    await chooser(page).waitFor({ state: 'detached' });
    expect(shown).toBe(2);
    expect(await namesInDatabase(app)).toEqual(['王藥師', '李藥師']);
  });

  it('adds the pharmacist once in user administration', async () => {
    await tab(page, '使用者管理').click();
    const admin = mainArea(page).locator('app-user-admin');
    await admin.locator('.row').first().waitFor();
    await admin.locator('input[name="new_user_name"]').fill('陳藥師');
    const fast = await slowHost(page, app.host.url, 600);
    await pressTwice(page, admin.locator('button[title="新增"]'));
    const added = (names: string[]): number => names.filter((name) => name === '陳藥師').length;
    await expect.poll(async () => added(await rowNames(admin))).toBeGreaterThan(0);
    await fast();
    await settleHost(page);
    expect(added(await rowNames(admin))).toBe(1);
    expect(added(await namesInDatabase(app))).toBe(1);
  });
});
