// The intake screen with a batch of large slip images, in headless Chromium against the
// loopback host:
//  1. cloud recognition off: from handing the files to the page until every review form
//     shows, against copying the same files with cp;
//  2. cloud recognition on, against a small local stand-in for the platform: the page's
//     memory (the renderer's resident size), at its peak during the batch and as kept after
//     it once garbage is collected, against one image's size and against pages that hold
//     one image and every image of the batch; and the same batch of small slips, whose forms
//     are the same, so that the difference is what the images themselves cost the page.
// The pages are driven through a plain DevTools session that never turns on network
// inspection: with it on, Chromium keeps every request and reply body of the page for the
// inspector, which would count twenty images' bytes several times over and slow each
// transfer several fold, neither of which the application's own window does.
//   node bench/intake/intake_batch.mjs [--quick] [--count N]
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';

const repo = resolve(new URL('../..', import.meta.url).pathname);
const quick = process.argv.includes('--quick');
const countArg = process.argv.indexOf('--count');
const count = countArg > 0 ? Number(process.argv[countArg + 1]) : quick ? 6 : 20;
const sizeMb = quick ? 1 : 4;
const devhost = process.env.QUILLMARK_DEVHOST ?? join(repo, 'build/quillmark-devhost');
if (!existsSync(devhost)) {
  console.log(`intake batch: skipped, no loopback host at ${devhost}`);
  process.exit(0);
}

const home = await mkdtemp(join(tmpdir(), 'quillmark-intake-bench-'));
const slips = join(home, 'slips');
await mkdir(slips);
// Noise does not compress: a JPEG of about the wanted size.
const side = Math.round(Math.sqrt(sizeMb * 1024 * 1024 / 2.2));
const first = join(slips, 'slip-00.jpg');
execFileSync('convert', ['-size', `${side}x${side}`, 'xc:', '+noise', 'Random', '-quality', '95', first]);
const files = [first];
for (let i = 1; i < count; i++) {
  const path = join(slips, `slip-${String(i).padStart(2, '0')}.jpg`);
  execFileSync('cp', [first, path]);
  files.push(path);
}
const imageBytes = readFileSync(first).length;
// As many small slips (a few kilobytes): the same forms with next to no image bytes.
const smallFirst = join(slips, 'small-00.jpg');
execFileSync('convert', ['-size', '64x64', 'xc:', '+noise', 'Random', '-quality', '95', smallFirst]);
const smallFiles = [smallFirst];
for (let i = 1; i < count; i++) {
  const path = join(slips, `small-${String(i).padStart(2, '0')}.jpg`);
  execFileSync('cp', [smallFirst, path]);
  smallFiles.push(path);
}

function startHost(name) {
  const root = join(home, name);
  const host = spawn(devhost, ['--port', '0'], {
    env: { ...process.env, XDG_DATA_HOME: join(root, 'data'), XDG_CONFIG_HOME: join(root, 'config') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((ready, fail) => {
    let out = '';
    host.stdout.setEncoding('utf8');
    host.stdout.on('data', (chunk) => {
      out += chunk;
      const end = out.indexOf('\n');
      if (end >= 0) ready({ url: out.slice(0, end), process: host, dataDir: join(root, 'data', 'app.quillmark.desktop') });
    });
    host.once('exit', (code) => fail(new Error(`loopback host exited with ${code}`)));
  });
}

async function hostInvoke(url, cmd, args) {
  const reply = await fetch(`${url}ipc/${encodeURIComponent(cmd)}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args),
  });
  return reply.json();
}

async function storeValue(url, path, key, value) {
  const rid = await hostInvoke(url, 'plugin:store|load', { path });
  await hostInvoke(url, 'plugin:store|set', { rid, key, value });
  await hostInvoke(url, 'plugin:store|save', { rid });
}

/** The platform's three answers, each recognition a little late as a real one would be. */
function startPlatform() {
  const server = createServer((request, response) => {
    const cors = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': 'api-key, auth-token, content-type' };
    request.resume();
    request.on('end', () => {
      if (request.method === 'OPTIONS') {
        response.writeHead(204, cors).end();
        return;
      }
      const data = request.url.endsWith('/me6') ? { teams: [{ team_id: 1 }] }
        : [{ confidence: 0.9, common: { hospital: '臺大醫院' }, patient: { name: '陳小美' } }];
      setTimeout(() => {
        response.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
        response.end(JSON.stringify({ returnCode: 'OK', message: '', data }));
      }, 50);
    });
  });
  return new Promise((ready) => server.listen(0, '127.0.0.1', () => ready(server)));
}

const token = (() => {
  const part = (o) => Buffer.from(JSON.stringify(o)).toString('base64url');
  return `${part({ alg: 'none' })}.${part({ exp: Math.floor(Date.now() / 1000) + 30 * 86400 })}.x`;
})();

// Each measurement has a browser of its own, so no renderer carries memory from another.
const launch = () =>
  chromium.launch({
    executablePath: process.env.QUILLMARK_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update'],
  });

/**
 * A page of the browser's default context, which playwright leaves alone, driven through a
 * session of our own that enables only what it uses.
 */
async function plainPage(browser) {
  const cdp = await browser.newBrowserCDPSession();
  const { targetId } = await cdp.send('Target.createTarget', { url: 'about:blank', width: 1400, height: 900 });
  const { sessionId } = await cdp.send('Target.attachToTarget', { targetId, flatten: false });
  let last = 0;
  const waiting = new Map();
  cdp.on('Target.receivedMessageFromTarget', (event) => {
    const reply = JSON.parse(event.message);
    waiting.get(reply.id)?.(reply);
    waiting.delete(reply.id);
  });
  const send = (method, params = {}) =>
    new Promise((done, fail) => {
      const id = ++last;
      waiting.set(id, (reply) => (reply.error ? fail(new Error(`${method}: ${reply.error.message}`)) : done(reply.result)));
      void cdp.send('Target.sendMessageToTarget', { sessionId, message: JSON.stringify({ id, method, params }) });
    });
  const evaluate = async (expression) => {
    const { result, exceptionDetails } = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  };
  /** Resolves once the expression holds in the page, checked every few milliseconds there. */
  const waitFor = (condition, timeoutMs = 600_000) =>
    evaluate(`new Promise((done, fail) => {
      const end = performance.now() + ${timeoutMs};
      const check = () => (${condition}) ? done(true)
        : performance.now() > end ? fail(new Error('timed out: ' + ${JSON.stringify(condition)}))
        : setTimeout(check, 5);
      check();
    })`);
  const click = async (selector) => {
    await waitFor(`document.querySelector(${JSON.stringify(selector)})`);
    await evaluate(`document.querySelector(${JSON.stringify(selector)}).click()`);
  };
  const fill = async (selector, value) => {
    await waitFor(`document.querySelector(${JSON.stringify(selector)})`);
    await evaluate(`(() => { const field = document.querySelector(${JSON.stringify(selector)});
      field.value = ${JSON.stringify(value)}; field.dispatchEvent(new Event('input', { bubbles: true })); })()`);
  };
  const setFiles = async (selector, paths) => {
    const { result } = await send('Runtime.evaluate', { expression: `document.querySelector(${JSON.stringify(selector)})` });
    await send('DOM.setFileInputFiles', { files: paths, objectId: result.objectId });
  };
  const goto = async (url) => {
    await send('Page.navigate', { url });
    await waitFor(`document.readyState === 'complete'`);
  };
  const collectGarbage = () => send('HeapProfiler.collectGarbage');
  return { send, evaluate, waitFor, click, fill, setFiles, goto, collectGarbage };
}

/** The browser's renderer processes, as the browser itself lists them. */
async function renderers(browser) {
  const cdp = await browser.newBrowserCDPSession();
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  await cdp.detach();
  return processInfo.filter((p) => p.type === 'renderer').map((p) => String(p.id));
}

/** Their resident memory, in bytes; read often, so only those few files are read. */
function rss(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const found = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
      total += found ? Number(found[1]) * 1024 : 0;
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

async function openIntake(browser, cloud, platformUrl) {
  const host = await startHost(cloud ? 'cloud' : 'manual');
  await storeValue(host.url, 'settings.json', 'settings', { pharmacy_name: '', cloud_mode: cloud });
  if (cloud) {
    await storeValue(host.url, 'auth.json', 'auth_token', token);
  }
  const page = await plainPage(browser);
  await page.send('Page.enable');
  await page.send('Page.addScriptToEvaluateOnNewDocument', {
    source: `globalThis.QUILLMARK_API_BASE_URL = ${JSON.stringify(platformUrl ?? '')};
      globalThis.QUILLMARK_API_KEY = 'bench';`,
  });
  await page.goto(host.url);
  await page.fill('.identity-dialog input[name="new_name"]', '王藥師');
  await page.click('.identity-dialog button[type="submit"]');
  await page.click('.identity-dialog .user-button');
  await page.waitFor(`!document.querySelector('.identity-dialog')`);
  await page.click('nav.side .tab[data-tab="intake"]');
  await page.waitFor(`document.querySelector('.drop-zone input[type="file"]')`);
  return { host, page };
}

const forms = (n) => `document.querySelectorAll('app-ocr-review-form').length === ${n}`;

/**
 * Hands the files to the intake screen; resolves when every form shows, with the peak memory
 * and what the page keeps after. With `collecting`, garbage is collected every quarter second
 * while the batch runs, and `held` is the most the page held at those moments: its live
 * memory, without the buffers that wait for the collector.
 */
async function runBatch(cloud, platformUrl, batch = files, collecting = false) {
  const browser = await launch();
  let host;
  try {
    let page;
    ({ host, page } = await openIntake(browser, cloud, platformUrl));
    const pids = await renderers(browser);
    await page.collectGarbage();
    const before = rss(pids);
    let peak = before;
    let held = before;
    let running = true;
    const sampler = setInterval(() => (peak = Math.max(peak, rss(pids))), 20);
    const collector = (async () => {
      while (collecting && running) {
        await page.collectGarbage();
        held = Math.max(held, rss(pids));
        await new Promise((settle) => setTimeout(settle, 250));
      }
    })();
    const t0 = performance.now();
    await page.setFiles('.drop-zone input[type="file"]', batch);
    await page.waitFor(forms(count));
    const ms = performance.now() - t0;
    // The selected image's viewer may still be loading its picture.
    await page.waitFor(`[...document.querySelectorAll('app-ocr-review-form img')].every((i) => i.complete)`);
    running = false;
    await collector;
    clearInterval(sampler);
    peak = Math.max(peak, rss(pids));
    // What the page keeps once the garbage of building the forms is collected.
    await page.collectGarbage();
    await new Promise((settle) => setTimeout(settle, 1000));
    await page.collectGarbage();
    const kept = rss(pids) - before;
    return { ms, growth: peak - before, kept, held: Math.max(held - before, kept) };
  } finally {
    host?.process.kill();
    await browser.close();
  }
}

/**
 * A baseline of memory: the renderer's growth once a plain page `html` has been handed
 * `chosen` through its file input and has run `script` on them; `collectAfter` collects
 * garbage before measuring, for a page that keeps only what it shows.
 */
async function plainPageGrowth(html, chosen, script, collectAfter) {
  const browser = await launch();
  try {
    const page = await plainPage(browser);
    await page.goto(`data:text/html,${html}`);
    const pids = await renderers(browser);
    await page.collectGarbage();
    const before = rss(pids);
    await page.setFiles('input', chosen);
    await page.evaluate(script);
    if (collectAfter) await page.collectGarbage();
    return rss(pids) - before;
  } finally {
    await browser.close();
  }
}

/** A page that shows the first image of the batch as the viewer would. */
const showImage = () =>
  plainPageGrowth(
    '<input type="file"><img style="width:700px;height:800px;object-fit:contain">',
    files.slice(0, 1),
    `(async () => {
      const img = document.querySelector('img');
      img.src = URL.createObjectURL(document.querySelector('input').files[0]);
      await img.decode();
      await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));
    })()`,
    true,
  );

/** A page that reads the first `n` images of the batch and keeps them. */
const holdImages = (n) =>
  plainPageGrowth(
    '<input type="file" multiple>',
    files.slice(0, n),
    `(async () => {
      const input = document.querySelector('input');
      window.kept = await Promise.all([...input.files].map((f) => f.arrayBuffer()));
    })()`,
    false,
  );

const mb = (b) => (b / 1048576).toFixed(1);
const ratio = (a, b) => (a / b).toFixed(2);
const platform = await startPlatform();
try {
  // 1. Cloud recognition off: every form at once, against cp.
  const manual = await runBatch(false);
  const copyDir = join(home, 'copy');
  await mkdir(copyDir);
  const c0 = performance.now();
  execFileSync('cp', [...files, copyDir]);
  const copyMs = performance.now() - c0;
  console.log(`${count} images of ${mb(imageBytes)} MB, cloud off: drop to every form ` +
    `${manual.ms.toFixed(0)} ms, cp ${copyMs.toFixed(0)} ms, ratio ${(manual.ms / copyMs).toFixed(1)}`);

  // 2. Cloud recognition on: the page's peak growth while the batch runs, against one image,
  // against a page holding one image and against one holding every image of the batch; what
  // it holds while the batch runs; and the same for a batch of small slips, whose forms are
  // the same, so that the difference is what the images themselves cost.
  const platformUrl = `http://127.0.0.1:${platform.address().port}`;
  const cloud = await runBatch(true, platformUrl);
  const cloudHeld = await runBatch(true, platformUrl, files, true);
  const small = await runBatch(true, platformUrl, smallFiles, true);
  const one = await holdImages(1);
  const all = await holdImages(count);
  const shown = await showImage();
  const against = (bytes) =>
    `+${mb(bytes)} MB: ${ratio(bytes, imageBytes)} images, ${ratio(bytes, one)} x holding one, ` +
    `${ratio(bytes, shown)} x showing one, ${ratio(bytes, all)} x holding all`;
  console.log(`memory, ${count} images of ${mb(imageBytes)} MB; page holding one +${mb(one)} MB, ` +
    `showing one +${mb(shown)} MB, holding all ${count} +${mb(all)} MB`);
  console.log(`  cloud on, peak during the batch ${against(cloud.growth)}`);
  console.log(`  cloud on, kept after it ${against(cloud.kept)}`);
  console.log(`  cloud off, peak ${against(manual.growth)}; kept ${against(manual.kept)}`);
  console.log(`  cloud on, held during the batch (garbage collected every 0.25 s) ${against(cloudHeld.held)}`);
  const smallBytes = readFileSync(smallFirst).length;
  console.log(`  the same batch of ${count} small slips of ${(smallBytes / 1024).toFixed(0)} KB, cloud on ` +
    `(its forms alone): peak +${mb(small.growth)} MB, held +${mb(small.held)} MB, kept +${mb(small.kept)} MB`);
  console.log(`  so the images themselves: peak ${against(cloud.growth - small.growth)}`);
  console.log(`    held ${against(cloudHeld.held - small.held)}`);
  console.log(`    kept ${against(cloud.kept - small.kept)}`);
} finally {
  platform.close();
  await rm(home, { recursive: true, force: true });
}
