// Frame times of the image viewer showing a 6000 by 4000 JPEG while the wheel zooms and a drag
// pans, against the same page showing the same image statically, with no viewer, under the
// same input. Both run in headless Chromium against the loopback host, side by side.
//   node bench/image_viewer/viewer_frames.mjs [--quick]
import { execFileSync, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { chromium } from 'playwright-core';

const repo = resolve(new URL('../..', import.meta.url).pathname);
const quick = process.argv.includes('--quick');
const wheelSteps = quick ? 30 : 100;
const dragMs = quick ? 600 : 2000;
const rounds = quick ? 1 : 3;
const harness = join(repo, 'dist/harness/browser');
const devhost = process.env.QUILLMARK_DEVHOST ?? join(repo, 'build/quillmark-devhost');

if (!existsSync(join(harness, 'index.html'))) {
  console.log(`image viewer frames: skipped, no harness build in ${harness} (npx ng build harness)`);
  process.exit(0);
}

const home = await mkdtemp(join(tmpdir(), 'quillmark-viewer-bench-'));
const dataDir = join(home, 'data', 'app.quillmark.desktop');
await mkdir(join(dataDir, 'images'), { recursive: true });
// A smooth picture compresses like a photo does not, but it decodes at full size all the same.
execFileSync('convert', ['-size', '6000x4000', 'gradient:#d0c8b0-#303040', '-quality', '90',
  join(dataDir, 'images', 'large.jpg')]);

const host = spawn(devhost, ['--port', '0'], {
  env: { ...process.env, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config') },
  stdio: ['ignore', 'pipe', 'inherit'],
});
const hostUrl = await new Promise((ready, fail) => {
  let out = '';
  host.stdout.setEncoding('utf8');
  host.stdout.on('data', (chunk) => {
    out += chunk;
    const end = out.indexOf('\n');
    if (end >= 0) ready(out.slice(0, end));
  });
  host.once('exit', (code) => fail(new Error(`loopback host exited with ${code}`)));
});

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

async function openView(page, query) {
  await page.route(`${hostUrl}harness/**`, async (route) => {
    const path = new URL(route.request().url()).pathname.slice('/harness/'.length) || 'index.html';
    const file = normalize(join(harness, decodeURIComponent(path)));
    if (!file.startsWith(harness + sep) || !existsSync(file)) {
      return route.fulfill({ status: 404, body: '' });
    }
    await route.fulfill({ contentType: TYPES[extname(file)] ?? 'application/octet-stream', body: await readFile(file) });
  });
  await page.goto(`${hostUrl}harness/index.html?${query}`);
  await page.waitForSelector('img');
  await page.locator('img').evaluate((img) => img.decode());
}

/** Frame intervals (ms) while `act` runs, from requestAnimationFrame timestamps. */
async function frameTimes(page, act) {
  await page.evaluate(() => {
    // Each recording has its own number, so a chain left from an earlier one stops at once.
    const recording = (window.__recording = (window.__recording ?? 0) + 1);
    window.__frames = [];
    const tick = (t) => {
      if (window.__recording !== recording) return;
      window.__frames.push(t);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await act();
  const stamps = await page.evaluate(
    () => new Promise((done) => requestAnimationFrame(() => {
      window.__recording += 1;
      done(window.__frames);
    })),
  );
  return stamps.slice(1).map((t, i) => t - stamps[i]);
}

async function wheel(page) {
  await page.mouse.move(500, 350);
  for (let i = 0; i < wheelSteps; i++) {
    await page.mouse.wheel(0, i < wheelSteps / 2 ? -100 : 100);
  }
}

async function drag(page) {
  await page.mouse.move(400, 350);
  await page.mouse.down();
  const start = performance.now();
  for (let i = 0; performance.now() - start < dragMs; i++) {
    await page.mouse.move(400 + 200 * Math.sin(i / 10), 350 + 120 * Math.cos(i / 13));
  }
  await page.mouse.up();
}

const sorted = (values) => [...values].sort((a, b) => a - b);
const at = (values, q) => sorted(values)[Math.min(values.length - 1, Math.floor(values.length * q))];

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const pages = {
    viewer: 'view=image-viewer&path=images/large.jpg&width=800&height=640',
    static: 'view=file-img&path=images/large.jpg&fit=contain&width=800&height=640',
  };
  const results = { viewer: { wheel: [], drag: [] }, static: { wheel: [], drag: [] } };
  for (let round = 0; round < rounds; round++) {
    for (const [side, query] of Object.entries(pages)) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await context.newPage();
      await openView(page, query);
      results[side].wheel.push(...(await frameTimes(page, () => wheel(page))));
      results[side].drag.push(...(await frameTimes(page, () => drag(page))));
      await context.close();
    }
  }
  for (const action of ['wheel', 'drag']) {
    const v = results.viewer[action];
    const s = results.static[action];
    const line = (xs) => `median ${at(xs, 0.5).toFixed(1)} ms, p95 ${at(xs, 0.95).toFixed(1)} ms, max ${at(xs, 1).toFixed(1)} ms, ${xs.filter((x) => x > 20).length} of ${xs.length} frames over 20 ms`;
    console.log(`image viewer ${action === 'wheel' ? `${wheelSteps} wheel steps` : `${dragMs} ms drag`}, 6000x4000 JPEG: ` +
      `viewer ${line(v)}; static image ${line(s)}; ratio median ${(at(v, 0.5) / at(s, 0.5)).toFixed(2)}, p95 ${(at(v, 0.95) / at(s, 0.95)).toFixed(2)}`);
  }
} finally {
  await browser.close();
  host.kill('SIGTERM');
  await new Promise((done) => (host.exitCode !== null ? done() : host.once('exit', done)));
  await rm(home, { recursive: true, force: true });
}
