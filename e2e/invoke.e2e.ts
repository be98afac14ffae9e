import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { fetchAssetInPage, installBridge, invokeInPage } from './support/bridge';
import { launchChromium, type Chromium } from './support/browser';
import { startDevhost, type Devhost } from './support/devhost';

// Every byte value, so any text decoding or re-encoding on the way shows up as a difference.
const ALL_BYTES = Array.from({ length: 256 }, (_, i) => i);
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const hex = (bytes: number[]) => Buffer.from(bytes).toString('hex');

describe('invoke() in Chromium through the loopback host', () => {
  let host: Devhost;
  let browser: Chromium;
  let page: Page;

  beforeAll(async () => {
    host = await startDevhost();
    browser = await launchChromium();
    page = await browser.newPage();
    await page.goto(host.url);
    await installBridge(page);
  });

  afterAll(async () => {
    await browser?.close();
    await host?.stop();
  });

  it('shows the version from the host in the root frame', async () => {
    const shown = () =>
      page.evaluate(
        () => document.querySelector('#version')?.textContent ?? document.body.innerText,
      );
    await expect.poll(shown, { timeout: 15_000 }).toBe('0.1.0');
  });

  it('resolves a JSON reply with its value', async () => {
    expect(await invokeInPage(page, 'plugin:app|version')).toEqual({
      settled: 'resolved',
      value: '0.1.0',
      bytes: null,
    });
  });

  it('resolves null for a command without a value', async () => {
    expect(await invokeInPage(page, 'phone_end_session')).toEqual({
      settled: 'resolved',
      value: null,
      bytes: null,
    });
  });

  it('resolves a raw-bytes reply as an ArrayBuffer with the file unchanged', async () => {
    const content = [...PNG_SIGNATURE, ...ALL_BYTES, 0, 0, 0x0d, 0x0a];
    await writeFile(join(host.dataDir, 'inbox', 'slip.png'), Buffer.from(content));
    expect(
      await invokeInPage(page, 'phone_read_inbox_image', { args: { name: 'slip.png' } }),
    ).toEqual({
      settled: 'resolved',
      value: null,
      bytes: hex(content),
    });
  });

  it.each([
    {
      cmd: 'no_such_command',
      args: {},
      text: 'Command no_such_command not found',
    },
    {
      cmd: 'phone_delete_inbox',
      args: {},
      text: 'invalid args `name` for command `phone_delete_inbox`: command phone_delete_inbox missing required key name',
    },
    {
      // Raw bytes travel as such (not as JSON) and reach the argument reader.
      cmd: 'phone_read_inbox_image',
      args: { bytes: ALL_BYTES },
      text:
        'invalid args `name` for command `phone_read_inbox_image`: command phone_read_inbox_image ' +
        'expected a value for key name but the IPC call used a bytes payload',
    },
  ])('rejects $cmd with the error text as a plain string', async ({ cmd, args, text }) => {
    expect(await invokeInPage(page, cmd, { args, headers: { options: '{}' } })).toEqual({
      settled: 'rejected',
      reason: text,
      reasonType: 'string',
    });
  });

  it('serves files inside the asset scope at assetUrl() and refuses the rest', async () => {
    const images = join(host.dataDir, 'images');
    await mkdir(images, { recursive: true });
    const inside = join(images, 'slip 處方.png');
    const outside = join(host.dataDir, 'outside.png');
    await writeFile(inside, Buffer.from(ALL_BYTES));
    await writeFile(outside, Buffer.from(ALL_BYTES));

    const served = await fetchAssetInPage(page, inside);
    expect(served.url).toBe(`${host.url}asset/${encodeURIComponent(inside)}`);
    expect(served).toMatchObject({ status: 200, bytes: hex(ALL_BYTES) });
    expect((await fetchAssetInPage(page, outside)).status).toBe(403);
  });
});

describe('invoke() without a host', () => {
  it('rejects with a plain string when the host cannot be reached', async () => {
    const host = await startDevhost();
    const browser = await launchChromium();
    try {
      const page = await browser.newPage();
      await page.goto(host.url);
      await installBridge(page);
      await host.stop();
      const outcome = await invokeInPage(page, 'plugin:app|version');
      expect(outcome).toMatchObject({ settled: 'rejected', reasonType: 'string' });
      expect(outcome.settled === 'rejected' && outcome.reason).toBeTruthy();
    } finally {
      await browser.close();
      await host.stop();
    }
  });
});
