/**
 * The phone side of the phone upload tests: the panel's QR code read back with a real decoder
 * (zbarimg), and photos posted through the real phone page. A session's addresses name the
 * machine's LAN addresses, which the tests never connect to: the phone page is opened at
 * 127.0.0.1 with the session's port and path, where the upload server listens as well.
 */
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { readdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';

/** The bridge call of the inbox listing, as the page sends it every two seconds. */
export const LIST_CALL = '/ipc/phone_list_inbox';

/** The text of the one QR code in a PNG screenshot, as zbarimg reads it. */
export function decodeQrPng(png: Buffer): string {
  const folder = mkdtempSync(join(tmpdir(), 'quillmark-qr-'));
  try {
    const shot = join(folder, 'qr.png');
    writeFileSync(shot, png);
    // A white frame around the element's own one-module quiet zone, as on a page.
    const framed = join(folder, 'framed.png');
    execFileSync('convert', [shot, '-bordercolor', 'white', '-border', '24', framed]);
    return execFileSync('zbarimg', ['--quiet', '--raw', framed], { encoding: 'utf8' }).trim();
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/** Screenshots the element (the panel's QR image) and decodes it. */
export async function decodeQr(element: Locator): Promise<string> {
  return decodeQrPng(await element.screenshot());
}

/** The upload page address of `sessionUrl` with the host replaced by 127.0.0.1. */
export function loopbackUploadUrl(sessionUrl: string): string {
  const url = new URL(sessionUrl);
  url.hostname = '127.0.0.1';
  return url.toString();
}

/** A small JPEG photo drawn with ImageMagick (`colour` fills it). */
export function photoJpeg(colour: string): Buffer {
  return execFileSync('convert', ['-size', '90x120', `xc:${colour}`, 'jpeg:-']);
}

/** Posts the photos through the phone page in `phone` and waits for its acknowledgement. */
export async function postThroughPhonePage(
  phone: Page,
  sessionUrl: string,
  photos: { name: string; buffer: Buffer }[],
): Promise<void> {
  const address = loopbackUploadUrl(sessionUrl);
  if (phone.url() !== address) {
    await phone.goto(address);
  }
  // The page's counter of this visit's uploads goes up once the server has accepted them.
  const before = Number(await phone.locator('#count').textContent());
  await phone
    .locator('#album-input')
    .setInputFiles(photos.map((photo) => ({ ...photo, mimeType: 'image/jpeg' })));
  await phone.waitForFunction(
    (expected) => Number(document.getElementById('count')?.textContent) === expected,
    before + photos.length,
  );
}

// Where the phone panel's parts are on the page.
export const panelQr = (page: Page): Locator => page.locator('app-phone-upload-panel img.qr');
export const panelNotice = (page: Page): Locator => page.locator('app-phone-upload-panel .notice');
export const panelOpenButton = (page: Page): Locator =>
  page.locator('.open-entry button', { hasText: '手機上傳' });
export const panelTiles = (page: Page): Locator => page.locator('.inbox-item');
export const panelTile = (page: Page, name: string | null): Locator =>
  page.locator(`.inbox-item[data-filename="${name}"]`);
export const panelCount = (page: Page): Promise<string | null> =>
  page.locator('.inbox-actions .count').textContent();

/** The inbox file names of the tiles, in grid order. */
export function panelTileNames(page: Page): Promise<(string | null)[]> {
  return panelTiles(page).evaluateAll((items) =>
    items.map((item) => item.getAttribute('data-filename')),
  );
}

/** Presses "手機上傳" and answers the session's upload addresses as the host sent them. */
export async function openPhoneSession(page: Page): Promise<string[]> {
  const reply = page.waitForResponse((r) => r.url().endsWith('/ipc/phone_start_session'));
  await panelOpenButton(page).click();
  const urls = ((await (await reply).json()) as { urls: string[] }).urls;
  await panelQr(page).waitFor();
  return urls;
}

/** The photos waiting in the inbox, by name: its files only (uploads still arriving sit in a
 * sub-folder of their own). */
export async function inboxPhotos(dataDir: string): Promise<string[]> {
  const entries = await readdir(join(dataDir, 'inbox'), { withFileTypes: true });
  return entries
    .filter((entry) => entry.isFile())
    .map((entry) => entry.name)
    .sort();
}
