/** Where the interface's parts are on the page, for the end-to-end tests. */
import type { Locator, Page } from 'playwright-core';

export const statusLine = (page: Page): Locator => page.locator('nav.side .status');
export const identityButton = (page: Page): Locator => page.locator('nav.side .identity-button');
export const mainArea = (page: Page): Locator => page.locator('main.main');
export const tab = (page: Page, label: string): Locator =>
  page.locator('nav.side .tab', { hasText: label });

export const chooser = (page: Page): Locator => page.locator('.p-dialog.identity-dialog');
export const settingsDialog = (page: Page): Locator => page.locator('.p-dialog.settings-dialog');
export const reloginDialog = (page: Page): Locator => page.locator('.p-dialog.relogin-dialog');
export const confirmDialog = (page: Page): Locator => page.locator('.p-dialog.p-confirmdialog');

export async function addInChooser(page: Page, name: string): Promise<void> {
  await chooser(page).locator('input[name="new_name"]').fill(name);
  await chooser(page).locator('button[type="submit"]').click();
}

export async function pickInChooser(page: Page, name: string): Promise<void> {
  await chooser(page).locator('.user-button', { hasText: name }).click();
}

/** Adds the first pharmacist on a first start and picks them. */
export async function startAs(page: Page, name: string): Promise<void> {
  await chooser(page).waitFor();
  await addInChooser(page, name);
  await pickInChooser(page, name);
  await chooser(page).waitFor({ state: 'detached' });
}

export async function openSettings(page: Page): Promise<Locator> {
  await page.getByRole('button', { name: '設定', exact: true }).click();
  const dialog = settingsDialog(page);
  await dialog.waitFor();
  return dialog;
}

export function colorOf(locator: Locator): Promise<string> {
  return locator.evaluate((element) => getComputedStyle(element).color);
}

/** A colour of the theme as the browser computes it (for comparing with colorOf). */
export function themeColor(page: Page, variable: string): Promise<string> {
  return page.evaluate((name) => {
    const probe = document.createElement('span');
    probe.style.color = `var(${name})`;
    document.body.append(probe);
    const color = getComputedStyle(probe).color;
    probe.remove();
    return color;
  }, variable);
}

/** The focused element's text, for checking where a dialog puts the focus. */
export function focusedText(page: Page): Promise<string | null> {
  return page.evaluate(() => document.activeElement?.textContent?.trim() ?? null);
}
