/**
 * The phone panel on a machine whose network the test decides: the loopback host and Chromium
 * run inside a network namespace made here, first with only loopback, then with interfaces
 * holding private addresses that nothing is ever sent to (no route leads beyond them, and the
 * QR code is only read, never followed). Making a namespace needs root, as CI runs.
 */
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CHROMIUM_PATH, launchChromium, type Chromium } from './support/browser';
import { devhostBinary, startDevhost, type Devhost } from './support/devhost';
import { openHarness } from './support/harness';
import {
  decodeQr,
  panelNotice as notice,
  panelOpenButton as openButton,
  panelQr as qrImage,
} from './support/phone';

const NAMESPACE = `quillmark-phone-${process.pid}`;
const FIRST = { device: 'qmphone0', address: '10.77.1.5' };
const SECOND = { device: 'qmphone1', address: '192.168.77.9' };

const isRoot = process.getuid?.() === 0;

function inNamespace(...command: string[]): void {
  execFileSync('ip', ['netns', 'exec', NAMESPACE, ...command], { stdio: 'pipe' });
}

/** An interface that carries nothing anywhere: a dummy one, or a bridge without ports. */
function addQuietInterface({ device, address }: { device: string; address: string }): void {
  try {
    inNamespace('ip', 'link', 'add', device, 'type', 'dummy');
  } catch {
    // Kernels built without the dummy driver.
    inNamespace('ip', 'link', 'add', device, 'type', 'bridge');
  }
  inNamespace('ip', 'addr', 'add', `${address}/24`, 'dev', device);
  inNamespace('ip', 'link', 'set', device, 'up');
}

/** A program that runs `target` with its arguments inside the namespace. */
function wrapper(folder: string, name: string, target: string): string {
  const path = join(folder, name);
  writeFileSync(path, `#!/bin/sh\nexec ip netns exec ${NAMESPACE} ${target} "$@"\n`);
  chmodSync(path, 0o755);
  return path;
}

describe.skipIf(!isRoot)('the phone panel inside a network namespace', () => {
  let folder: string;
  let host: Devhost;
  let browser: Chromium;
  let page: Page;
  const starts: string[][] = [];

  beforeAll(async () => {
    folder = mkdtempSync(join(tmpdir(), 'quillmark-netns-'));
    execFileSync('ip', ['netns', 'add', NAMESPACE]);
    inNamespace('ip', 'link', 'set', 'lo', 'up');
    host = await startDevhost({ binary: wrapper(folder, 'devhost', devhostBinary()) });
    browser = await launchChromium({
      executablePath: wrapper(folder, 'chromium', CHROMIUM_PATH),
    });
    page = await browser.newPage();
    page.on('response', async (response) => {
      if (response.url().endsWith('/ipc/phone_start_session')) {
        const body: unknown = await response.json();
        starts.push(typeof body === 'string' ? [body] : (body as { urls: string[] }).urls);
      }
    });
    await openHarness(page, host.url, 'phone-panel');
    await openButton(page).waitFor();
  });

  afterAll(async () => {
    await browser?.close();
    await host?.stop();
    try {
      execFileSync('ip', ['netns', 'del', NAMESPACE]);
    } catch {
      // Never made.
    }
    rmSync(folder, { recursive: true, force: true });
  });

  it('with only loopback, shows the banner above the button, and pressing again retries', async () => {
    await openButton(page).click();
    await expect
      .poll(() => notice(page).textContent())
      .toBe('無法啟用手機上傳：找不到可用的區域網路位址。');
    expect(await notice(page).locator('i').getAttribute('class')).toBe('pi pi-info-circle');
    const above = await page.evaluate(() => {
      const banner = document.querySelector('app-phone-upload-panel .notice')!;
      const entry = document.querySelector('app-phone-upload-panel .open-entry')!;
      return Boolean(banner.compareDocumentPosition(entry) & Node.DOCUMENT_POSITION_FOLLOWING);
    });
    expect(above).toBe(true);
    await expect.poll(() => starts).toEqual([['No LAN address available']]);

    await openButton(page).click();
    await expect.poll(() => starts.length).toBe(2);
    expect(await notice(page).textContent()).toBe('無法啟用手機上傳：找不到可用的區域網路位址。');
    expect(await qrImage(page).count()).toBe(0);

    // An address appears: the next press opens the session and clears the banner.
    addQuietInterface(FIRST);
    await openButton(page).click();
    await qrImage(page).waitFor();
    expect(await notice(page).count()).toBe(0);
    await expect.poll(() => starts.length).toBe(3);
    const [urls] = starts.slice(-1);
    expect(urls).toHaveLength(1);
    expect(urls[0]).toMatch(new RegExp(`^http://${FIRST.address}:\\d+/u/[0-9a-f]{64}$`));
    expect(await decodeQr(qrImage(page))).toBe(urls[0]);
    expect(await page.locator('.url-select').count()).toBe(0);
  });

  it('with two addresses, offers both and redraws the QR code for the second', async () => {
    await page.locator('button[title="關閉面板"]').click();
    await openButton(page).waitFor();
    addQuietInterface(SECOND);
    await openButton(page).click();
    await qrImage(page).waitFor();
    await expect.poll(() => starts.length).toBe(4);
    const [urls] = starts.slice(-1);
    const port = new URL(urls[0]).port;
    expect(urls.map((url) => new URL(url).hostname).sort()).toEqual(
      [FIRST.address, SECOND.address].sort(),
    );
    expect(await decodeQr(qrImage(page))).toBe(urls[0]);

    const select = page.locator('.url-select');
    expect(await select.getAttribute('title')).toBe('電腦有多個網路位址時可切換');
    await select.click();
    const options = page.locator('.p-select-overlay .p-select-option');
    await expect.poll(() => options.count()).toBe(2);
    expect(await options.allTextContents()).toEqual(
      urls.map((url) => `${new URL(url).hostname}:${port}`),
    );
    // The list opens over the page body, not inside the panel (the kit moves it there once
    // it is drawn).
    await expect
      .poll(() =>
        page.evaluate(
          () =>
            document.querySelector('.p-select-overlay')!.closest('app-phone-upload-panel') === null,
        ),
      )
      .toBe(true);

    const before = await qrImage(page).getAttribute('src');
    await options.nth(1).click();
    await expect.poll(() => qrImage(page).getAttribute('src')).not.toBe(before);
    expect(await decodeQr(qrImage(page))).toBe(urls[1]);
    await expect.poll(() => select.textContent()).toContain(`${new URL(urls[1]).hostname}:${port}`);
  });
});
