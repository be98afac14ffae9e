/**
 * The phone panel against the real host through the loopback host: sessions opened and ended
 * by the real commands, photos posted through the real phone page, the inbox looked at on disk
 * and the QR code read back with zbarimg.
 */
import { readdir, readFile, rm, utimes } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { hostInvoke } from './support/app';
import { launchChromium, type Chromium } from './support/browser';
import { startDevhost, type Devhost } from './support/devhost';
import { openHarness } from './support/harness';
import {
  decodeQr,
  LIST_CALL,
  loopbackUploadUrl,
  openPhoneSession as openSession,
  panelCount as countText,
  panelQr as qrImage,
  panelTile as tileOf,
  panelTileNames as tileNames,
  panelTiles as tiles,
  photoJpeg,
  postThroughPhonePage,
  inboxPhotos,
} from './support/phone';
import { confirmDialog } from './support/screens';

// What the harness view (e2e/harness/phone-panel-view.component.ts) puts on the page.
declare global {
  interface Window {
    phonePanelView?: {
      show(shown: boolean): void;
      urls(): string[];
      job(): { images: { index: number; filename: string; image_path: string }[] } | null;
    };
  }
}

interface InboxEntry {
  filename: string;
  size: number;
  uploaded_at: string;
}

const panel = (page: Page) => page.locator('app-phone-upload-panel');
const startButton = (page: Page) => page.locator('.inbox-actions button', { hasText: '開始辨識' });

describe('the phone panel against the loopback host', () => {
  let host: Devhost;
  let browser: Chromium;
  let page: Page;
  let phone: Page;
  const inboxFiles = () => inboxPhotos(host.dataDir);
  const listing = () => hostInvoke<InboxEntry[]>(host, 'phone_list_inbox');

  beforeAll(async () => {
    host = await startDevhost();
    // The pharmacy's clock: UTC+8 all year.
    browser = await launchChromium({ timezoneId: 'Asia/Taipei' });
  });

  afterAll(async () => {
    await browser?.close();
    await host?.stop();
  });

  beforeEach(async () => {
    for (const open of browser.context.pages()) {
      await open.close();
    }
    page = await browser.newPage();
    phone = await browser.newPage();
    await openHarness(page, host.url, 'phone-panel');
    await page.locator('.open-entry button', { hasText: '手機上傳' }).waitFor();
  });

  it('shows the session’s upload address as a QR code that decodes to it', async () => {
    expect(await page.locator('.notice').count()).toBe(0);
    const urls = await openSession(page);
    expect(urls.length).toBeGreaterThan(0);
    for (const url of urls) {
      expect(url).toMatch(/^http:\/\/\d+\.\d+\.\d+\.\d+:\d+\/u\/[0-9a-f]{64}$/);
    }
    expect(await decodeQr(qrImage(page))).toBe(urls[0]);
    expect(await qrImage(page).getAttribute('alt')).toBe('上傳頁 QR code');
    expect(
      await qrImage(page).evaluate((img: HTMLImageElement) => [img.width, img.height]),
    ).toEqual([220, 220]);
    expect(await page.locator('.panel-header h3').textContent()).toContain('手機上傳');
    expect(await page.locator('.qr-hint').innerText()).toBe(
      '用手機相機掃描，開啟上傳頁\n（手機須與電腦連同一網路）',
    );
    expect(await page.locator('.qr-hint br').count()).toBe(1);
    expect(await page.locator('.url-select').count()).toBe(urls.length > 1 ? 1 : 0);
    expect(await page.locator('.inbox-empty').textContent()).toContain(
      '尚未收到影像。手機上傳後會即時出現在這裡。',
    );
    expect(await page.locator('.open-entry').count()).toBe(0);
  });

  it('shows posted photos after the older ones, with the local upload time', async () => {
    const [url] = await openSession(page);
    await postThroughPhonePage(phone, url, [{ name: 'first.jpg', buffer: photoJpeg('red') }]);
    await expect.poll(() => tiles(page).count()).toBe(1);
    const [first] = await tileNames(page);

    const posted = Date.now();
    await postThroughPhonePage(phone, url, [{ name: 'second.jpg', buffer: photoJpeg('blue') }]);
    await expect.poll(() => tiles(page).count()).toBe(2);
    const arrivedAfterMs = Date.now() - posted;
    const names = await tileNames(page);
    expect(names[0]).toBe(first);
    expect(names).toEqual((await listing()).map((entry) => entry.filename));
    // The poll runs every two seconds; reported, not asserted (the machine may be loaded).
    console.info(`a posted photo showed in the grid ${arrivedAfterMs} ms after its upload`);

    // 08:30:05 UTC is 16:30:05 in Taipei; the older file moves to the front.
    await utimes(
      join(host.dataDir, 'inbox', names[1]!),
      new Date(0),
      new Date('2026-12-14T08:30:05.900Z'),
    );
    await expect.poll(() => tileNames(page)).toEqual([names[1], names[0]]);
    expect(await tileOf(page, names[1]).locator('.time').textContent()).toBe('16:30:05');
    expect(await tileOf(page, names[0]).locator('.time').textContent()).toMatch(/^\d\d:\d\d:\d\d$/);
    // The thumbnail is the inbox file itself, through the host's asset address.
    expect(await tileOf(page, names[0]).locator('app-file-img').getAttribute('class')).toContain(
      'cover',
    );
    await expect
      .poll(() =>
        tileOf(page, names[0])
          .locator('img')
          .evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth),
      )
      .toBe(90);
  });

  it('selects tiles in order and starts a batch of them in that order', async () => {
    const [url] = await openSession(page);
    for (const colour of ['red', 'green', 'blue']) {
      await postThroughPhonePage(phone, url, [
        { name: `${colour}.jpg`, buffer: photoJpeg(colour) },
      ]);
    }
    await expect.poll(() => tiles(page).count()).toBe(3);
    const names = await tileNames(page);
    expect(await countText(page)).toBe('已選 0/3 張');
    expect(await startButton(page).isDisabled()).toBe(true);

    await tileOf(page, names[2]).click();
    await tileOf(page, names[0]).click();
    await expect.poll(() => countText(page)).toBe('已選 2/3 張');
    expect(await tileOf(page, names[2]).getAttribute('class')).toContain('selected');
    expect(await tileOf(page, names[1]).getAttribute('class')).not.toContain('selected');
    expect(await tileOf(page, names[0]).locator('.check').getAttribute('class')).toContain(
      'pi-check-circle',
    );
    expect(await tileOf(page, names[1]).locator('.check').getAttribute('class')).toContain(
      'pi-circle',
    );
    // A second click takes the photo out again, a third puts it at the end.
    await tileOf(page, names[2]).click();
    await expect.poll(() => countText(page)).toBe('已選 1/3 張');
    await tileOf(page, names[2]).click();
    await expect.poll(() => countText(page)).toBe('已選 2/3 張');
    expect(await startButton(page).isDisabled()).toBe(false);

    const bytes = await Promise.all(
      names.map((name) => readFile(join(host.dataDir, 'inbox', name!))),
    );
    await startButton(page).click();
    await expect.poll(() => page.evaluate(() => window.phonePanelView!.job() !== null)).toBe(true);
    const job = (await page.evaluate(() => window.phonePanelView!.job()))!;
    expect(job.images.map((image) => image.filename)).toEqual([names[0], names[2]]);
    expect(job.images.map((image) => image.index)).toEqual([0, 1]);
    // Copied into the image folder under new names, and gone from the inbox.
    for (const [image, source] of [
      [job.images[0], bytes[0]],
      [job.images[1], bytes[2]],
    ] as const) {
      expect(image.image_path).toMatch(/^[0-9a-f]{32}\.jpg$/);
      expect(await readFile(join(host.dataDir, 'images', image.image_path))).toEqual(source);
    }
    expect(await inboxFiles()).toEqual([names[1]]);
    // The next listing drops the two from the grid and from the selection.
    await expect.poll(() => tileNames(page)).toEqual([names[1]]);
    await expect.poll(() => countText(page)).toBe('已選 0/1 張');
  });

  it('removes a photo at once, before the next listing, without selecting it', async () => {
    const [url] = await openSession(page);
    await postThroughPhonePage(phone, url, [
      { name: 'a.jpg', buffer: photoJpeg('red') },
      { name: 'b.jpg', buffer: photoJpeg('green') },
    ]);
    await expect.poll(() => tiles(page).count()).toBe(2);
    const [kept, removed] = await tileNames(page);
    await tileOf(page, kept).click();
    await expect.poll(() => countText(page)).toBe('已選 1/2 張');

    // Listings are held back until the end: only the removal itself can take the tile away.
    // Once one listing waits at the gate, the one before it (two seconds earlier) is answered.
    let held = 0;
    let release!: () => void;
    const gate = new Promise<void>((done) => (release = done));
    await page.route(`**${LIST_CALL}`, async (route) => {
      held++;
      await gate;
      await route.continue();
    });
    await expect.poll(() => held).toBeGreaterThan(0);
    await tileOf(page, removed).locator('button.remove').click();
    await expect.poll(() => tileNames(page)).toEqual([kept]);
    expect(await countText(page)).toBe('已選 1/1 張');
    expect(await inboxFiles()).toEqual([kept]);

    // A photo gone from the inbox behind the panel's back: the removal fails with the banner
    // and the tile stays until a listing drops it with its selection.
    await rm(join(host.dataDir, 'inbox', kept!));
    await tileOf(page, kept).locator('button.remove').click();
    await expect.poll(() => page.locator('.notice').textContent()).toBe('刪除失敗，請再試一次。');
    expect(await tileNames(page)).toEqual([kept]);
    expect(await countText(page)).toBe('已選 1/1 張');
    release();
    await page.unroute(`**${LIST_CALL}`);
    await expect.poll(() => tiles(page).count()).toBe(0);
    await page.locator('.inbox-empty').waitFor();
  });

  it('closes at once with an empty inbox, and asks first when photos wait', async () => {
    const [emptyUrl] = await openSession(page);
    const ended = page.waitForResponse((r) => r.url().endsWith('/ipc/phone_end_session'));
    await page.locator('button[title="關閉面板"]').click();
    await page.locator('.open-entry').waitFor();
    await ended;
    expect(await confirmDialog(page).count()).toBe(0);
    expect((await fetch(loopbackUploadUrl(emptyUrl))).status).toBe(404);

    const [url] = await openSession(page);
    await postThroughPhonePage(phone, url, [
      { name: 'a.jpg', buffer: photoJpeg('red') },
      { name: 'b.jpg', buffer: photoJpeg('green') },
      { name: 'c.jpg', buffer: photoJpeg('blue') },
    ]);
    await expect.poll(() => tiles(page).count()).toBe(3);

    await page.locator('button[title="關閉面板"]').click();
    await confirmDialog(page).waitFor();
    expect(await confirmDialog(page).locator('.p-dialog-title').textContent()).toBe('關閉手機上傳');
    expect(await confirmDialog(page).locator('.p-confirmdialog-message').textContent()).toBe(
      '收件匣還有 3 張未送辨識的影像，關閉面板後將一併刪除。確定關閉？',
    );
    await confirmDialog(page).locator('button', { hasText: '取消' }).click();
    await confirmDialog(page).waitFor({ state: 'detached' });
    expect(await tiles(page).count()).toBe(3);
    expect(await decodeQr(qrImage(page))).toBe(url);
    expect((await fetch(loopbackUploadUrl(url))).status).toBe(200);
    expect(await inboxFiles()).toHaveLength(3);

    await page.locator('button[title="關閉面板"]').click();
    await confirmDialog(page).locator('button', { hasText: '關閉' }).click();
    await page.locator('.open-entry').waitFor();
    await expect.poll(() => inboxFiles()).toEqual([]);
    expect((await fetch(loopbackUploadUrl(url))).status).toBe(404);
  });

  it('polls no more once closed while its first listing was on its way', async () => {
    let listings = 0;
    let release!: () => void;
    const gate = new Promise<void>((done) => (release = done));
    await page.route(`**${LIST_CALL}`, async (route) => {
      listings++;
      await gate;
      await route.continue();
    });
    await openSession(page);
    await expect.poll(() => listings).toBe(1);
    await page.locator('button[title="關閉面板"]').click();
    await page.locator('.open-entry').waitFor();
    release();
    // Two poll intervals and a half: a repeating poll would have listed twice by now.
    await page.waitForTimeout(5000);
    expect(listings).toBe(1);
  });

  it('keeps polling while the panel is off the page, and shows the same session again', async () => {
    const [url] = await openSession(page);
    await postThroughPhonePage(phone, url, [
      { name: 'a.jpg', buffer: photoJpeg('red') },
      { name: 'b.jpg', buffer: photoJpeg('green') },
    ]);
    await expect.poll(() => tiles(page).count()).toBe(2);
    const names = await tileNames(page);
    await tileOf(page, names[1]).click();
    await expect.poll(() => countText(page)).toBe('已選 1/2 張');
    const qrBefore = await qrImage(page).getAttribute('src');

    // Listings that the host answered, counted while no panel is on the page.
    let answered = 0;
    page.on('requestfinished', (request) => {
      if (request.url().endsWith(LIST_CALL)) answered++;
    });
    await page.evaluate(() => window.phonePanelView!.show(false));
    await panel(page).waitFor({ state: 'detached' });
    await postThroughPhonePage(phone, url, [{ name: 'c.jpg', buffer: photoJpeg('blue') }]);
    await expect.poll(() => answered, { timeout: 20_000 }).toBeGreaterThanOrEqual(3);

    await page.evaluate(() => window.phonePanelView!.show(true));
    await qrImage(page).waitFor();
    expect(await qrImage(page).getAttribute('src')).toBe(qrBefore);
    expect(await decodeQr(qrImage(page))).toBe(url);
    // The photo that came while the panel was away is there at once, from the service.
    expect(await tiles(page).count()).toBe(3);
    expect((await tileNames(page)).slice(0, 2)).toEqual(names);
    expect(await countText(page)).toBe('已選 1/3 張');
    expect(await tileOf(page, names[1]).getAttribute('class')).toContain('selected');
  });
});
