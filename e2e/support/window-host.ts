/**
 * The real Windows window (quillmark.exe) under Wine as the host of an end-to-end test. Wine has
 * no web view runtime, so the window loads the stand-in runtime's loader DLL from its own folder;
 * the stand-in records what the window asks of it and answers on 127.0.0.1 (the port it writes
 * to $QUILLMARK_STANDIN_PORT_FILE). The page itself runs in headless Chromium: every request it
 * makes for the window's origin is handed to the stand-in, which passes it through the window's
 * own request handler, deferral and UI-thread reply (forwardToWindow).
 *
 * Chosen by $QUILLMARK_WINDOW_EXE (the built quillmark.exe) and $QUILLMARK_WINE_PREFIX (a booted
 * prefix, copied per window); the DLL is $QUILLMARK_STANDIN_DLL or standin/WebView2Loader.dll
 * beside the executable. Needs an X display ($DISPLAY, scripts/with-test-session.sh).
 */
import { ChildProcess, execFile, execFileSync, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { copyFile, mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { request as httpRequest } from 'node:http';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import type { Route } from 'playwright-core';
import { COPY_PREFIX, wineAppDataDir, type Devhost } from './devhost';

/** The origin the window serves the interface on, from memory. */
export const WINDOW_ORIGIN = 'https://quillmark.localhost';

export interface WindowSetup {
  exe: string;
  dll: string;
  template: string;
}

/** The window to test against, when the environment asks for it. */
export function windowSetup(): WindowSetup | null {
  const exe = process.env['QUILLMARK_WINDOW_EXE'];
  const template = process.env['QUILLMARK_WINE_PREFIX'];
  if (!exe || !template) {
    return null;
  }
  const dll =
    process.env['QUILLMARK_STANDIN_DLL'] ?? join(dirname(exe), 'standin', 'WebView2Loader.dll');
  return { exe, dll, template };
}

/** What the stand-in recorded of the window (GET /state); only the parts the tests read. */
export interface StandinState {
  scripts: string[];
  navigations: string[];
  settings: Record<string, unknown>;
  calls: string[];
  not_implemented: string[];
  window?: { title?: string; visible?: boolean; [key: string]: unknown };
  [key: string]: unknown;
}

export interface WebRequest {
  method: string;
  uri: string;
  headers: Record<string, string>;
  body?: Buffer | null;
}

export type WebAnswer =
  | { handled: false }
  | {
      handled: true;
      status: number;
      reason?: string;
      headers: Record<string, string>;
      body: Buffer;
    };

/** A save dialog of the window as seen on the X display and how it was answered. */
export interface SeenDialog {
  title: string;
  answer: string | null;
}

export interface WindowHost extends Devhost {
  kind: 'window';
  /** The stand-in's control server: "http://127.0.0.1:<port>/". */
  controlUrl: string;
  state(): Promise<StandinState>;
  /** Passes one request through the window's own handler. */
  webRequest(request: WebRequest): Promise<WebAnswer>;
  /** A control request of the stand-in (POST /raise/..., POST /close). */
  control<T = unknown>(path: string, body?: unknown): Promise<T>;
  /** Answers the window's next save dialogs on the X display (a path, or null to cancel). */
  answerSaveDialogs(answers: (string | null)[]): Promise<void>;
  /** The save dialogs answered so far. */
  seenDialogs: SeenDialog[];
  /** The exit status once the window has ended, otherwise null. */
  exitStatus(): number | null;
}

export function isWindowHost(host: Devhost): host is WindowHost {
  return (host as Partial<WindowHost>).kind === 'window';
}

export interface WindowHostOptions {
  env?: Record<string, string>;
  keepFolders?: boolean;
  /** Guard against a window that never starts; not a measure of speed. */
  startTimeoutMs?: number;
}

const OUTPUT_KEEP = 64 * 1024;

/** A Windows path for a path of this machine (Wine's Z: drive is the root). */
export function windowsPath(path: string): string {
  return 'Z:' + path.replace(/\//g, '\\');
}

/**
 * One JSON request to the stand-in: one connection each, as its server expects. A request
 * that passes through the window (a save dialog, an export) may take as long as it takes, so
 * only the callers that can tell a hang (closing) give a `timeoutMs`.
 */
function controlRequest(
  base: string,
  method: string,
  path: string,
  body?: unknown,
  timeoutMs?: number,
): Promise<unknown> {
  const payload = body === undefined ? undefined : Buffer.from(JSON.stringify(body));
  return new Promise((done, fail) => {
    const request = httpRequest(
      new URL(path, base),
      {
        method,
        agent: false,
        headers: payload
          ? { 'Content-Type': 'application/json', 'Content-Length': payload.length }
          : {},
      },
      (response) => {
        const chunks: Buffer[] = [];
        response.on('data', (chunk: Buffer) => chunks.push(chunk));
        response.on('error', fail);
        response.on('end', () => {
          const text = Buffer.concat(chunks).toString('utf8');
          if (response.statusCode !== 200) {
            fail(new Error(`stand-in ${method} ${path}: ${response.statusCode} ${text}`));
            return;
          }
          try {
            done(text === '' ? null : JSON.parse(text));
          } catch {
            fail(new Error(`stand-in ${method} ${path}: not JSON: ${text.slice(0, 200)}`));
          }
        });
      },
    );
    request.on('error', fail);
    if (timeoutMs !== undefined) {
      request.setTimeout(timeoutMs, () =>
        request.destroy(new Error(`stand-in ${method} ${path}: no answer in ${timeoutMs} ms`)),
      );
    }
    request.end(payload);
  });
}

interface RawAnswer {
  handled: boolean;
  status?: number;
  reason?: string;
  headers?: Record<string, string>;
  body_base64?: string;
}

function webAnswer(raw: RawAnswer): WebAnswer {
  if (!raw.handled) {
    return { handled: false };
  }
  return {
    handled: true,
    status: raw.status ?? 200,
    reason: raw.reason,
    headers: raw.headers ?? {},
    body: Buffer.from(raw.body_base64 ?? '', 'base64'),
  };
}

// Statuses whose replies the Fetch API forbids a body for.
const NULL_BODY = new Set([101, 204, 205, 304]);

function bodyBytes(body: RequestInit['body']): Buffer | null {
  if (body === undefined || body === null) {
    return null;
  }
  if (typeof body === 'string') {
    return Buffer.from(body, 'utf8');
  }
  if (body instanceof ArrayBuffer) {
    return Buffer.from(body);
  }
  if (ArrayBuffer.isView(body)) {
    return Buffer.from(body.buffer, body.byteOffset, body.byteLength);
  }
  throw new Error('a window request body must be text or bytes');
}

function headerRecord(headers: RequestInit['headers']): Record<string, string> {
  const record: Record<string, string> = {};
  new Headers(headers).forEach((value, name) => {
    record[name] = value;
  });
  return record;
}

function exited(child: ChildProcess, timeoutMs: number): Promise<boolean> {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve(true);
  }
  return new Promise((done) => {
    const timer = setTimeout(() => done(false), timeoutMs);
    child.once('exit', () => {
      clearTimeout(timer);
      done(true);
    });
  });
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

// Windows still running when the test process leaves are killed rather than left behind.
const running = new Set<ChildProcess>();
process.once('exit', () => {
  for (const child of running) {
    child.kill('SIGKILL');
  }
});

function xdotool(args: string[]): string {
  return execFileSync('xdotool', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
}

/** The visible X windows of the display (none is an empty list, as xdotool exits 1 then). */
function visibleWindows(): number[] {
  try {
    return xdotool(['search', '--onlyvisible', '--name', '.'])
      .split(/\s+/)
      .filter(Boolean)
      .map(Number);
  } catch {
    return [];
  }
}

function windowName(id: number): string {
  try {
    return xdotool(['getwindowname', String(id)]).trim();
  } catch {
    return '';
  }
}

/**
 * Waits for a save dialog of the window, a visible X window that was not there before, and
 * answers it as a user would: the path typed into its file name field, or Escape.
 */
async function answerOneDialog(
  known: Set<number>,
  answer: string | null,
  alive: () => boolean,
): Promise<SeenDialog> {
  const deadline = Date.now() + 60_000;
  for (;;) {
    if (!alive()) {
      throw new Error('the window ended before its save dialog showed');
    }
    const fresh = visibleWindows().filter((id) => !known.has(id));
    const dialog = fresh.find((id) => windowName(id) !== '');
    if (dialog !== undefined) {
      // The dialog's own parts (its file name field) may still be coming up.
      await sleep(1000);
      const title = windowName(dialog);
      xdotool(['windowfocus', '--sync', String(dialog)]);
      if (answer === null) {
        xdotool(['key', '--clearmodifiers', 'Escape']);
      } else {
        // The field holds the suggested name; the dialog's edit knows no Ctrl+A.
        xdotool(['key', '--clearmodifiers', 'End', 'shift+Home', 'BackSpace']);
        xdotool(['type', '--clearmodifiers', '--delay', '20', windowsPath(answer)]);
        xdotool(['key', '--clearmodifiers', 'Return']);
      }
      // Gone from the display once taken; the next dialog is another new window.
      while (alive() && visibleWindows().includes(dialog)) {
        if (Date.now() > deadline) {
          throw new Error(`the save dialog "${title}" stayed open after its answer`);
        }
        await sleep(200);
      }
      return { title, answer };
    }
    if (Date.now() > deadline) {
      throw new Error('no save dialog showed within 60 s');
    }
    await sleep(200);
  }
}

export async function startWindowHost(options: WindowHostOptions = {}): Promise<WindowHost> {
  const setup = windowSetup();
  if (!setup) {
    throw new Error('no window to start: set QUILLMARK_WINDOW_EXE and QUILLMARK_WINE_PREFIX');
  }
  for (const file of [setup.exe, setup.dll]) {
    if (!existsSync(file)) {
      throw new Error(`not built: ${file} (scripts/windows-build.sh)`);
    }
  }
  if (!process.env['DISPLAY']) {
    throw new Error('the window needs an X display (scripts/with-test-session.sh)');
  }
  const root = await mkdtemp(join(tmpdir(), 'quillmark-window-'));
  const bin = join(root, 'bin');
  const prefix = join(root, 'wine');
  const portFile = join(root, 'standin-port');
  await mkdir(bin);
  const exe = join(bin, basename(setup.exe));
  await copyFile(setup.exe, exe);
  await copyFile(setup.dll, join(bin, 'WebView2Loader.dll'));
  execFileSync('sh', ['-c', COPY_PREFIX, 'sh', setup.template, prefix]);

  const child = spawn('wine', [exe], {
    cwd: bin,
    env: {
      ...process.env,
      WINEPREFIX: prefix,
      XDG_DATA_HOME: join(root, 'data'),
      XDG_CONFIG_HOME: join(root, 'config'),
      XDG_CACHE_HOME: join(root, 'cache'),
      XDG_STATE_HOME: join(root, 'state'),
      QUILLMARK_STANDIN_PORT_FILE: windowsPath(portFile),
      ...options.env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  running.add(child);
  child.once('exit', () => running.delete(child));
  let out = '';
  let err = '';
  child.stdout!.setEncoding('utf8');
  child.stderr!.setEncoding('utf8');
  child.stdout!.on('data', (chunk: string) => {
    out = (out + chunk).slice(-OUTPUT_KEEP);
  });
  child.stderr!.on('data', (chunk: string) => {
    err = (err + chunk).slice(-OUTPUT_KEEP);
  });
  let spawnError: Error | null = null;
  child.once('error', (e) => {
    spawnError = e;
  });
  const alive = () => child.exitCode === null && child.signalCode === null && !spawnError;
  const ended = () =>
    new Error(
      `the window ended before it was ready (${spawnError ?? child.signalCode ?? `status ${child.exitCode}`})\n${err}`,
    );

  let controlUrl = '';
  const control = <T>(path: string, body?: unknown) =>
    controlRequest(controlUrl, body === undefined ? 'GET' : 'POST', path, body) as Promise<T>;
  const state = () => control<StandinState>('/state');

  let stopped = false;
  const stop = async () => {
    if (stopped) {
      return;
    }
    stopped = true;
    let closedItself = false;
    if (alive() && controlUrl) {
      try {
        // A stand-in that no longer answers is no reason to keep the folders.
        await controlRequest(controlUrl, 'POST', '/close', {}, 10_000);
        closedItself = await exited(child, 30_000);
      } catch {
        // The window is killed below.
      }
    }
    if (!(await exited(child, 0))) {
      child.kill('SIGKILL');
      await exited(child, 5000);
    }
    await new Promise((done) =>
      execFile('wineserver', ['-k'], { env: { ...process.env, WINEPREFIX: prefix } }, done),
    );
    if (!options.keepFolders) {
      await rm(root, { recursive: true, force: true });
    }
    if (controlUrl && !closedItself) {
      throw new Error(`the window did not end after it was told to close\n${err}`);
    }
    if (controlUrl && child.exitCode !== 0) {
      throw new Error(
        `the window ended with ${child.signalCode ?? `status ${child.exitCode}`}\n${err}`,
      );
    }
  };

  try {
    const deadline = Date.now() + (options.startTimeoutMs ?? 90_000);
    for (;;) {
      if (!alive()) {
        throw ended();
      }
      const text = existsSync(portFile) ? await readFile(portFile, 'utf8') : '';
      // Written whole with its newline: a half-written number is not read.
      if (/^\d+\r?\n/.test(text)) {
        controlUrl = `http://127.0.0.1:${Number.parseInt(text, 10)}/`;
        break;
      }
      if (Date.now() > deadline) {
        throw new Error(`the stand-in wrote no port within the time\n${err}`);
      }
      await sleep(100);
    }
    let ready: StandinState;
    for (;;) {
      if (!alive()) {
        throw ended();
      }
      ready = (await controlRequest(
        controlUrl,
        'GET',
        '/state',
        undefined,
        10_000,
      )) as StandinState;
      if (ready.navigations.length > 0) {
        break;
      }
      if (Date.now() > deadline) {
        throw new Error(`the window navigated nowhere within the time\n${err}`);
      }
      await sleep(100);
    }

    const webRequest = async (request: WebRequest): Promise<WebAnswer> =>
      webAnswer(
        await control<RawAnswer>('/web-request', {
          method: request.method,
          uri: request.uri,
          headers: request.headers,
          body_base64: (request.body ?? Buffer.alloc(0)).toString('base64'),
        }),
      );

    // What the test process sends (host commands, store seeding) takes the page's way in.
    const windowFetch = async (url: string, init: RequestInit = {}): Promise<Response> => {
      const headers = { origin: WINDOW_ORIGIN, ...headerRecord(init.headers) };
      const answer = await webRequest({
        method: init.method ?? 'GET',
        uri: url,
        headers,
        body: bodyBytes(init.body),
      });
      if (!answer.handled) {
        throw new Error(`the window did not answer ${url}`);
      }
      return new Response(NULL_BODY.has(answer.status) ? null : new Uint8Array(answer.body), {
        status: answer.status,
        headers: answer.headers,
      });
    };

    const seenDialogs: SeenDialog[] = [];
    let dialogsAnswered: Promise<void> = Promise.resolve();
    const answerSaveDialogs = async (answers: (string | null)[]) => {
      await dialogsAnswered;
      const known = new Set(visibleWindows());
      dialogsAnswered = (async () => {
        for (const answer of answers) {
          seenDialogs.push(await answerOneDialog(known, answer, alive));
        }
      })();
      // The test waits for what the dialog's answer leads to; why it never came is told here.
      dialogsAnswered.catch((error) => console.error(`save dialog not answered: ${error}`));
    };

    const dataDir = wineAppDataDir(prefix);
    return {
      kind: 'window',
      url: new URL(ready.navigations[0]!).origin + '/',
      root,
      dataHome: join(root, 'data'),
      configHome: join(root, 'config'),
      dataDir,
      configDir: dataDir,
      stdout: () => out,
      stderr: () => err,
      stop,
      fetch: windowFetch,
      controlUrl,
      state,
      webRequest,
      control,
      answerSaveDialogs,
      seenDialogs,
      exitStatus: () => child.exitCode,
    };
  } catch (e) {
    controlUrl = '';
    await stop();
    throw e;
  }
}

/**
 * Playwright's side of the window's origin: the request goes through the window's handler and
 * its answer is the page's reply. What the window leaves unanswered fails as an unreachable
 * address would in the real web view.
 */
export async function forwardToWindow(host: WindowHost, route: Route): Promise<void> {
  const request = route.request();
  const headers: Record<string, string> = {};
  for (const [name, value] of Object.entries(await request.allHeaders())) {
    if (!name.startsWith(':')) {
      headers[name] = value;
    }
  }
  let answer: WebAnswer;
  try {
    answer = await host.webRequest({
      method: request.method(),
      uri: request.url(),
      headers,
      body: request.postDataBuffer(),
    });
  } catch {
    await route.abort('failed');
    return;
  }
  if (!answer.handled) {
    await route.abort('failed');
    return;
  }
  await route.fulfill({ status: answer.status, headers: answer.headers, body: answer.body });
}
