/**
 * The phone panel in its place in the intake screen of the whole interface: photos sent from
 * a phone (posted to the real upload server on 127.0.0.1) go into a recognition batch, the
 * batch view takes the panel's place while the session polls on, and "開始新批次" brings the
 * panel back with the same session.
 */
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openApp, storeValue, type AppSession } from './support/app';
import {
  decodeQr,
  LIST_CALL,
  loopbackUploadUrl,
  openPhoneSession,
  panelCount as countText,
  panelTile,
  panelTileNames as tileNames,
  panelTiles as tiles,
  photoJpeg,
  inboxPhotos,
} from './support/phone';
import { startAs, tab } from './support/screens';

/** Posts photos to the upload server as the phone page does: one request, field "files". */
async function postPhotos(sessionUrl: string, names: string[]): Promise<void> {
  const form = new FormData();
  for (const name of names) {
    form.append(
      'files',
      new Blob([new Uint8Array(photoJpeg('teal'))], { type: 'image/jpeg' }),
      name,
    );
  }
  const reply = await fetch(loopbackUploadUrl(sessionUrl), { method: 'POST', body: form });
  expect(reply.status).toBe(200);
}

const panel = (page: Page) => page.locator('.phone-slot app-phone-upload-panel');

describe('the phone panel in the intake screen', () => {
  let app: AppSession;
  let page: Page;

  beforeAll(async () => {
    app = await openApp({
      // Cloud recognition off: every image of a batch goes straight to its form.
      seed: (host) =>
        storeValue(host, 'settings.json', 'settings', { pharmacy_name: '', cloud_mode: false }),
    });
    page = app.page;
    await startAs(page, '王藥師');
    await tab(page, '處方箋建檔').click();
  });

  afterAll(async () => {
    await app?.close();
  });

  it('sends selected photos into a batch, polls on meanwhile, and comes back after it', async () => {
    await panel(page).waitFor();
    const below = await page.evaluate(() => {
      const zone = document.querySelector('.drop-zone')!;
      const slot = document.querySelector('.phone-slot')!;
      return Boolean(zone.compareDocumentPosition(slot) & Node.DOCUMENT_POSITION_FOLLOWING);
    });
    expect(below).toBe(true);

    const [url] = await openPhoneSession(page);
    const qrBefore = await panel(page).locator('img.qr').getAttribute('src');

    await postPhotos(url, ['a.jpg']);
    await postPhotos(url, ['b.jpg']);
    await postPhotos(url, ['c.jpg']);
    await expect.poll(() => tiles(page).count()).toBe(3);
    const names = await tileNames(page);
    await panelTile(page, names[2]).click();
    await panelTile(page, names[0]).click();
    await expect.poll(() => countText(page)).toBe('已選 2/3 張');

    let listings = 0;
    page.on('requestfinished', (request) => {
      if (request.url().endsWith(LIST_CALL)) listings++;
    });
    await page.locator('.inbox-actions button', { hasText: '開始辨識' }).click();

    // The batch takes the place of the drop zone and the panel, in the order selected.
    await page.locator('.batch-header h2', { hasText: '批次辨識' }).waitFor();
    expect(await panel(page).count()).toBe(0);
    expect(await page.locator('.drop-zone').count()).toBe(0);
    expect(await page.locator('.tab-name').allTextContents()).toEqual([names[2], names[0]]);
    await expect.poll(() => page.locator('.batch-header .progress').textContent()).toContain('2/2');
    expect(await inboxPhotos(app.host.dataDir)).toEqual([names[1]]);
    expect(await readdir(join(app.host.dataDir, 'images'))).toHaveLength(2);

    // The session lives on without its panel: the host keeps answering listings, and a
    // phone can still send.
    const before = listings;
    await postPhotos(url, ['d.jpg']);
    await expect.poll(() => listings, { timeout: 20_000 }).toBeGreaterThanOrEqual(before + 2);

    await page.locator('.new-batch button').click();
    await panel(page).locator('img.qr').waitFor();
    expect(await panel(page).locator('img.qr').getAttribute('src')).toBe(qrBefore);
    expect(await decodeQr(panel(page).locator('img.qr'))).toBe(url);
    await expect.poll(() => tiles(page).count()).toBe(2);
    expect((await tileNames(page))[0]).toBe(names[1]);
    expect(await countText(page)).toBe('已選 0/2 張');
    await app.screenshot('phone-panel-in-intake');
  });
});
