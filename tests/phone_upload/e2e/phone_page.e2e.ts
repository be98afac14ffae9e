/**
 * The phone upload page as a phone's browser runs it: served by the real upload server on
 * 127.0.0.1, files chosen through its two hidden inputs, replies from the real handler,
 * and the inbox folder looked at on disk.
 */
import { ChildProcess, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readdir, rm } from 'node:fs/promises';
import { connect, type Socket } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import type { Page, Route } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { launchChromium, type Chromium } from '../../../e2e/support/browser';

const TOKEN = 'c'.repeat(64);

function serverBinary(): string {
  const given = process.env['QUILLMARK_PHONE_PAGE_SERVER'];
  if (given) return given;
  for (const build of ['build', 'build-phone']) {
    const candidate = resolve(build, 'tests/phone_upload/phone_page_server');
    if (existsSync(candidate)) return candidate;
  }
  throw new Error('phone_page_server not built (set QUILLMARK_PHONE_PAGE_SERVER)');
}

interface PageServer {
  url: string;
  port: number;
  inbox: string;
  command(line: string): Promise<void>;
  stop(): Promise<void>;
}

async function startPageServer(): Promise<PageServer> {
  const inbox = await mkdtemp(join(tmpdir(), 'quillmark-phone-page-'));
  const child: ChildProcess = spawn(serverBinary(), [inbox, TOKEN], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout! });
  const waiting: ((line: string) => void)[] = [];
  lines.on('line', (line) => waiting.shift()?.(line));
  const nextLine = () => new Promise<string>((done) => waiting.push(done));
  const first = await nextLine();
  const port = /^port (\d+)$/.exec(first)?.[1];
  if (!port) throw new Error(`unexpected first line: ${first}`);
  return {
    url: `http://127.0.0.1:${port}/u/${TOKEN}`,
    port: Number(port),
    inbox,
    async command(line) {
      const answer = nextLine();
      child.stdin!.write(`${line}\n`);
      expect(await answer).toBe('ok');
    },
    async stop() {
      child.stdin!.end();
      child.kill();
      await rm(inbox, { recursive: true, force: true });
    },
  };
}

const jpeg = (name: string, size = 1000) => ({
  name,
  mimeType: 'image/jpeg',
  buffer: Buffer.alloc(size, 7),
});

describe('the phone upload page', () => {
  let server: PageServer;
  let browser: Chromium;
  let page: Page;

  // The photos in the inbox (the files directly in it, as the inbox commands see them).
  const inboxFiles = async () =>
    (await readdir(server.inbox, { withFileTypes: true }))
      .filter((entry) => entry.isFile())
      .map((entry) => entry.name)
      .sort();
  const status = () => page.locator('#status');
  const statusClass = () => status().evaluate((el) => el.className);
  const style = (selector: string, property: string) =>
    page.locator(selector).evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), property);
  const settled = () =>
    page.waitForFunction(
      () => !(document.getElementById('album-btn') as HTMLButtonElement).disabled,
    );

  beforeAll(async () => {
    server = await startPageServer();
    browser = await launchChromium({ viewport: { width: 390, height: 844 } });
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  beforeEach(async () => {
    await server.command(`token ${TOKEN}`);
    for (const name of await inboxFiles()) await rm(join(server.inbox, name));
    page = await browser.newPage();
    await page.goto(server.url);
  });

  it('shows its elements, texts and attributes', async () => {
    expect(await page.title()).toBe('處方箋上傳');
    expect(await page.locator('html').getAttribute('lang')).toBe('zh-Hant');
    expect(await page.locator('meta[name=viewport]').getAttribute('content')).toBe(
      'width=device-width, initial-scale=1, viewport-fit=cover',
    );
    expect(await page.locator('h1').textContent()).toBe('處方箋上傳');
    expect(await page.locator('p.hint').innerHTML()).toBe(
      '拍攝或選取處方箋照片，照片會直接傳送到藥局電腦。<br>支援 jpg / png / webp / bmp。',
    );
    expect(await page.locator('#camera-btn').textContent()).toBe('📷 拍照上傳');
    expect(await page.locator('#camera-btn').getAttribute('type')).toBe('button');
    expect(await page.locator('#album-btn').textContent()).toBe('🖼 從相簿選取');
    expect(await page.locator('#album-btn').getAttribute('class')).toBe('btn secondary');
    const camera = page.locator('#camera-input');
    expect(await camera.getAttribute('accept')).toBe('image/*');
    expect(await camera.getAttribute('capture')).toBe('environment');
    expect(await camera.getAttribute('multiple')).not.toBeNull();
    expect(await page.locator('#album-input').getAttribute('capture')).toBeNull();
    expect(await page.locator('#album-input').getAttribute('multiple')).not.toBeNull();
    expect(await style('#camera-input', 'display')).toBe('none');
    expect(await style('#album-input', 'display')).toBe('none');
    expect(await status().textContent()).toBe('');
    expect(await page.locator('.counter #count').textContent()).toBe('0');
    expect(await page.locator('.counter .count-label').textContent()).toBe('本次已上傳張數');
    // The page loads nothing of its own (the browser still asks for a favicon by itself).
    const loaded = await page.evaluate(() =>
      performance.getEntriesByType('resource').map((e) => e.name),
    );
    expect(loaded.filter((name) => !name.endsWith('/favicon.ico'))).toEqual([]);
  });

  it('carries the listed style values', async () => {
    expect(await style('body', 'background-color')).toBe('rgb(244, 246, 248)');
    expect(await style('body', 'color')).toBe('rgb(31, 41, 55)');
    expect(await style('body', 'padding')).toBe('24px 20px');
    expect(await style('body', 'flex-direction')).toBe('column');
    expect(await style('body', 'row-gap')).toBe('20px');
    expect(await style('#camera-btn', 'background-color')).toBe('rgb(37, 99, 235)');
    expect(await style('#camera-btn', 'border-radius')).toBe('12px');
    expect(await style('#camera-btn', 'font-weight')).toBe('600');
    expect(await style('#camera-btn', 'max-width')).toBe('420px');
    expect(await style('#album-btn', 'background-color')).toBe('rgb(255, 255, 255)');
    expect(await style('#album-btn', 'color')).toBe('rgb(37, 99, 235)');
    expect(await style('#album-btn', 'border')).toBe('2px solid rgb(37, 99, 235)');
    expect(await style('#count', 'color')).toBe('rgb(37, 99, 235)');
    expect(await style('#count', 'font-weight')).toBe('700');
    expect(await style('.count-label', 'color')).toBe('rgb(107, 114, 128)');
    expect(await style('.counter', 'row-gap')).toBe('2px');
  });

  it('uploads the picked photos in one request and counts them', async () => {
    const posts: string[] = [];
    page.on('request', (request) => {
      if (request.method() === 'POST') posts.push(request.url());
    });
    await page
      .locator('#album-input')
      .setInputFiles([jpeg('a.jpg'), jpeg('b.JPG'), jpeg('c.jpeg')]);
    await settled();
    expect(await status().textContent()).toBe('已收到 3 張');
    expect(await statusClass()).toBe('ok');
    expect(await style('#status', 'color')).toBe('rgb(22, 163, 74)');
    expect(await page.locator('#count').textContent()).toBe('3');
    expect(posts).toEqual([server.url]);
    expect(await inboxFiles()).toHaveLength(3);
    // The input was cleared, so the same photo can be chosen again.
    expect(await page.locator('#album-input').inputValue()).toBe('');

    await page.locator('#camera-input').setInputFiles([jpeg('a.jpg'), jpeg('a.jpg')]);
    await settled();
    expect(await status().textContent()).toBe('已收到 2 張');
    expect(await page.locator('#count').textContent()).toBe('5');
    expect(await inboxFiles()).toHaveLength(5);
  });

  it('shows the server’s message in red and keeps the count on a refusal', async () => {
    const photos = Array.from({ length: 21 }, (_, i) => jpeg(`p${i}.jpg`, 100));
    await page.locator('#album-input').setInputFiles(photos);
    await settled();
    expect(await status().textContent()).toBe('一次最多上傳 20 張');
    expect(await statusClass()).toBe('error');
    expect(await style('#status', 'color')).toBe('rgb(220, 38, 38)');
    expect(await page.locator('#count').textContent()).toBe('0');
    expect(await inboxFiles()).toEqual([]);

    await page
      .locator('#album-input')
      .setInputFiles([{ name: 'scan.heic', mimeType: 'image/heic', buffer: Buffer.from('x') }]);
    await settled();
    expect(await status().textContent()).toBe('不支援的檔案類型：.heic');
  });

  it('tells the phone to scan again once the session has ended', async () => {
    await server.command('end');
    await page.locator('#album-input').setInputFiles([jpeg('a.jpg')]);
    await settled();
    expect(await status().textContent()).toBe(
      '連線已失效，請在電腦上重新開啟上傳面板並重新掃描 QR code。',
    );
    expect(await statusClass()).toBe('error');
  });

  it('disables both buttons while an upload runs', async () => {
    let release!: () => void;
    const gate = new Promise<void>((done) => (release = done));
    await page.route('**/u/*', async (route) => {
      if (route.request().method() === 'POST') await gate;
      await route.continue();
    });
    await page.locator('#album-input').setInputFiles([jpeg('a.jpg')]);
    await page.waitForFunction(
      () => (document.getElementById('camera-btn') as HTMLButtonElement).disabled,
    );
    expect(await page.locator('#album-btn').isDisabled()).toBe(true);
    expect(await status().textContent()).toBe('上傳中…');
    expect(await statusClass()).toBe('');
    expect(await style('#album-btn', 'background-color')).toBe('rgb(156, 163, 175)');
    expect(await style('#album-btn', 'border-color')).toBe('rgb(156, 163, 175)');
    expect(await style('#album-btn', 'color')).toBe('rgb(255, 255, 255)');
    release();
    await settled();
    expect(await status().textContent()).toBe('已收到 1 張');
  });

  it('falls back to its own texts when the reply says nothing useful', async () => {
    const cases: { reply: (route: Route) => Promise<void>; text: RegExp }[] = [
      {
        reply: (r) => r.fulfill({ status: 500, contentType: 'application/json', body: '{}' }),
        text: /^上傳失敗，請再試一次。$/,
      },
      {
        reply: (r) =>
          r.fulfill({ status: 422, contentType: 'application/json', body: '{"detail": ""}' }),
        text: /^上傳失敗，請再試一次。$/,
      },
      // Not JSON, and no reply at all: the browser's own wording.
      {
        reply: (r) =>
          r.fulfill({ status: 502, contentType: 'text/html', body: '<h1>bad gateway</h1>' }),
        text: /.+/,
      },
      { reply: (r) => r.abort('connectionrefused'), text: /.+/ },
    ];
    for (const { reply, text } of cases) {
      await page.unroute('**/u/*');
      await page.route('**/u/*', (route) =>
        route.request().method() === 'POST' ? reply(route) : route.continue(),
      );
      await page.locator('#album-input').setInputFiles([jpeg('a.jpg')]);
      await settled();
      expect(await status().textContent()).toMatch(text);
      expect(await status().textContent()).not.toBe('上傳中…');
      expect(await statusClass()).toBe('error');
      expect(await page.locator('#count').textContent()).toBe('0');
    }
  });

  it('does nothing when the picker comes back empty', async () => {
    await page.locator('#album-input').setInputFiles([jpeg('a.jpg')]);
    await settled();
    await page.locator('#album-input').setInputFiles([]);
    expect(await status().textContent()).toBe('已收到 1 張');
    expect(await page.locator('#count').textContent()).toBe('1');
  });
});

// Connections that the server serves at once from one address.
const SHARE = 16;

/**
 * Connections from `address` that send nothing, opened until the server turns some away:
 * they hold what is left of that address's share of the server until they time out or are
 * closed. Gives the held ones and the first reply of a turned-away one.
 */
async function takeShare(
  port: number,
  address: string,
): Promise<{ held: Socket[]; refusal: string }> {
  const opened = await Promise.all(
    Array.from(
      { length: SHARE + 4 },
      () =>
        new Promise<{ socket: Socket; received: string[] }>((done, fail) => {
          const received: string[] = [];
          const socket = connect({ host: '127.0.0.1', port, localAddress: address }, () =>
            done({ socket, received }),
          );
          socket.setEncoding('utf8');
          socket.on('data', (text: string) => received.push(text));
          socket.on('error', fail);
        }),
    ),
  );
  // Long enough for every one to be accepted or answered.
  await new Promise((done) => setTimeout(done, 500));
  const refused = opened.filter((c) => c.received.length > 0);
  if (refused.length === 0)
    throw new Error(`the server took ${opened.length} connections from one address`);
  for (const c of refused) c.socket.destroy();
  return {
    held: opened.filter((c) => c.received.length === 0).map((c) => c.socket),
    refusal: refused[0].received.join(''),
  };
}

/**
 * The whole share of `address`, taken once no other client from there (the browser's
 * kept-alive connections) holds any of it: the server closes those when they idle.
 */
async function takeWholeShare(port: number, address: string): Promise<Socket[]> {
  for (let attempt = 0; attempt < 20; attempt++) {
    const { held, refusal } = await takeShare(port, address);
    expect(refusal).toMatch(/^HTTP\/1\.1 503 /);
    if (held.length === SHARE) return held;
    for (const socket of held) socket.destroy();
    await new Promise((done) => setTimeout(done, 1000));
  }
  throw new Error(`the share of ${address} never came free`);
}

describe('the phone upload page beside a neighbour that holds its share', () => {
  // A server and a browser of their own, so that no other page keeps a connection open.
  let server: PageServer;
  let browser: Chromium;

  beforeAll(async () => {
    server = await startPageServer();
    browser = await launchChromium({ viewport: { width: 390, height: 844 } });
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('shows the server’s busy text when the server turns its upload away', async () => {
    const page = await browser.newPage();
    await page.goto(server.url);
    // Chromium connects from 127.0.0.1, so the neighbour shares that address here; the
    // upload then needs a connection of its own, and the server refuses it while its
    // photos are being sent.
    const photos = [jpeg('a.jpg', 3 << 20), jpeg('b.jpg', 3 << 20), jpeg('c.jpg', 3 << 20)];
    const held = await takeWholeShare(server.port, '127.0.0.1');
    // The server closes a connection that stays silent for its idle time: the held ones
    // send a request head a line at a time, so that a slow machine's upload still finds
    // the share taken.
    for (const socket of held) socket.write('POST /u/held HTTP/1.1\r\n');
    const trickle = setInterval(() => {
      for (const socket of held) if (!socket.destroyed) socket.write('X-Held: 1\r\n');
    }, 1000);
    try {
      await page.locator('#album-input').setInputFiles(photos);
      await page.waitForFunction(
        () => !(document.getElementById('album-btn') as HTMLButtonElement).disabled,
      );
      expect(await page.locator('#status').textContent()).toBe('伺服器忙碌，請稍後再試一次。');
      expect(await page.locator('#status').getAttribute('class')).toBe('error');
      expect(await page.locator('#count').textContent()).toBe('0');
      const inbox = await readdir(server.inbox, { withFileTypes: true });
      expect(inbox.filter((entry) => entry.isFile())).toEqual([]);
    } finally {
      clearInterval(trickle);
      for (const socket of held) socket.destroy();
    }
  });
});
