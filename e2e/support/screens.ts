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

/**
 * Waits until a dialog can be typed into. The kit moves the focus into a dialog a moment after
 * its opening animation, onto its first focusable element; text typed before that moment can
 * end up in another field. A dialog that has nothing focusable by then gets no focus, so the
 * wait for it is bounded.
 */
export async function dialogReady(page: Page, dialog: Locator): Promise<void> {
  await dialog.waitFor();
  await settled(page);
  const handle = await dialog.elementHandle();
  await page
    .waitForFunction((element) => element?.contains(document.activeElement), handle, {
      timeout: 3000,
    })
    .catch(() => undefined);
}

export async function addInChooser(page: Page, name: string): Promise<void> {
  await chooser(page).locator('input[name="new_name"]').fill(name);
  await chooser(page).locator('button[type="submit"]').click();
}

export async function pickInChooser(page: Page, name: string): Promise<void> {
  await chooser(page).locator('.user-button', { hasText: name }).click();
}

/** Adds the first pharmacist on a first start and picks them. */
export async function startAs(page: Page, name: string): Promise<void> {
  await dialogReady(page, chooser(page));
  await addInChooser(page, name);
  await pickInChooser(page, name);
  await chooser(page).waitFor({ state: 'detached' });
}

export async function openSettings(page: Page): Promise<Locator> {
  await page.getByRole('button', { name: '設定', exact: true }).click();
  const dialog = settingsDialog(page);
  await dialogReady(page, dialog);
  return dialog;
}

/** Waits for running animations (a dialog fading in) to end. */
export async function settled(page: Page): Promise<void> {
  await page.evaluate(() =>
    Promise.all(document.getAnimations().map((a) => a.finished.catch(() => null))),
  );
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
