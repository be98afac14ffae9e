// Start-up until the page's first bridge call, against loading the same page from a
// static server with no host work. Each round starts a fresh process and a fresh browser
// context; rounds alternate between the two sides.
//   node bench/startup/startup.mjs [--quick]
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { firstLine } from '../records/host.mjs';

const repo = resolve(new URL('../..', import.meta.url).pathname);
const quick = process.argv.includes('--quick');
const rounds = quick ? 3 : 11;

function startProcess(command, args, env) {
  const started = performance.now();
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'inherit'] });
  const url = firstLine(child, command);
  return { child, started, url };
}

async function measure(browser, side) {
  const home = await mkdtemp(join(tmpdir(), 'quillmark-startup-'));
  const { child, started, url } =
    side === 'host'
      ? startProcess(join(repo, 'build/quillmark-devhost'), ['--port', '0'], {
          XDG_DATA_HOME: join(home, 'data'),
          XDG_CONFIG_HOME: join(home, 'config'),
        })
      : startProcess(process.execPath, [join(repo, 'bench/startup/static-server.mjs'), join(repo, 'dist/quillmark/browser')], {});
  const context = await browser.newContext();
  const page = await context.newPage();
  try {
    const base = await url;
    const firstCall = page.waitForRequest((request) => request.url().includes('/ipc/'), { timeout: 60000 });
    firstCall.catch(() => {});
    await page.goto(base, { waitUntil: 'commit' });
    await firstCall;
    return performance.now() - started;
  } finally {
    await context.close();
    child.kill('SIGTERM');
    await new Promise((done) => (child.exitCode !== null ? done() : child.once('exit', done)));
    await rm(home, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// playwright gives the browser a fresh temporary profile of its own.
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const host = [];
  const plain = [];
  await measure(browser, 'static'); // warm the browser and the file cache
  for (let i = 0; i < rounds; i++) {
    host.push(await measure(browser, 'host'));
    plain.push(await measure(browser, 'static'));
  }
  const a = median(host);
  const b = median(plain);
  console.log(`start-up to first bridge call: host ${a.toFixed(1)} ms; same page from a static server ${b.toFixed(1)} ms; ratio ${(a / b).toFixed(2)}`);
} finally {
  await browser.close();
}
