/**
 * Starts the loopback host (build/quillmark-devhost) on a free port with its per-user folders
 * in a fresh temporary directory, so every test run starts from an empty data and
 * configuration folder and leaves nothing behind.
 */
import { ChildProcess, execFile, execFileSync, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir, userInfo } from 'node:os';
import { dirname, join, resolve } from 'node:path';

export const APP_IDENTIFIER = 'app.quillmark.desktop';

export interface DevhostOptions {
  /** Path of the host binary; defaults to $QUILLMARK_DEVHOST or build/quillmark-devhost. */
  binary?: string;
  /** Extra command-line arguments after `--port 0`. */
  args?: string[];
  /** Extra environment variables for the host process. */
  env?: Record<string, string>;
  /** Keep the temporary folders after stop() (for looking at them after a failure). */
  keepFolders?: boolean;
  /** Guard against a host that never prints its address; not a measure of speed. */
  startTimeoutMs?: number;
  /**
   * Under Wine: the user's roaming application data folder, below the prefix user's profile
   * and with backslashes ("藥師\\Roaming"), as a roaming profile or a redirection sets it.
   */
  wineRoaming?: string;
}

export interface Devhost {
  /** Base address as the host printed it: "http://127.0.0.1:<port>/". */
  url: string;
  /** Temporary root holding both XDG folders (and the Wine prefix of a Windows host). */
  root: string;
  /** XDG_DATA_HOME and XDG_CONFIG_HOME handed to the host. */
  dataHome: string;
  configHome: string;
  /** The application's own folders below them (images/, inbox/, quillmark.db, ...). */
  dataDir: string;
  configDir: string;
  /** What the host wrote so far (the last 64 KiB of each stream). */
  stdout(): string;
  stderr(): string;
  /** Sends a request to the host from the test process (a host command, a test route). */
  fetch(url: string, init?: RequestInit): Promise<Response>;
  /** Ends the host and removes the temporary folders. Safe to call more than once. */
  stop(): Promise<void>;
}

const OUTPUT_KEEP = 64 * 1024;
const URL_LINE = /^http:\/\/127\.0\.0\.1:\d+\/$/;

/** The repository root: the nearest folder above the working directory with angular.json. */
export function repositoryRoot(): string {
  let dir = process.cwd();
  while (!existsSync(join(dir, 'angular.json'))) {
    const parent = dirname(dir);
    if (parent === dir) {
      return process.cwd();
    }
    dir = parent;
  }
  return dir;
}

export function devhostBinary(): string {
  return process.env['QUILLMARK_DEVHOST'] ?? resolve(repositoryRoot(), 'build/quillmark-devhost');
}

/**
 * The Windows host under Wine, when $QUILLMARK_DEVHOST_CMD holds the command that starts it
 * ("wine build-windows/native/quillmark-devhost.exe") and $QUILLMARK_WINE_PREFIX a booted
 * prefix. Each host gets its own copy of that prefix, so it starts with an empty %APPDATA%.
 */
export interface WineHost {
  command: string[];
  template: string;
}

export function wineHost(): WineHost | null {
  const command = process.env['QUILLMARK_DEVHOST_CMD']?.trim();
  const template = process.env['QUILLMARK_WINE_PREFIX'];
  if (!command || !template) {
    return null;
  }
  return { command: command.split(/\s+/), template };
}

// The prefix's Windows folder is only read, so it is linked rather than copied; the registry
// and the user folders are the host's own.
export const COPY_PREFIX = `
  mkdir -p "$2/drive_c"
  for entry in "$1"/* "$1"/.[!.]*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    [ "$(basename "$entry")" = drive_c ] || cp -a "$entry" "$2/"
  done
  for entry in "$1"/drive_c/*; do
    if [ "$(basename "$entry")" = windows ]; then cp -al "$entry" "$2/drive_c/"; else cp -a "$entry" "$2/drive_c/"; fi
  done`;

const DEFAULT_ROAMING = 'AppData\\Roaming';

/** The application's folder in a prefix: both of its folders are the roaming %APPDATA% one. */
export function wineAppDataDir(prefix: string, roaming = DEFAULT_ROAMING): string {
  return join(
    prefix,
    'drive_c',
    'users',
    userInfo().username,
    ...roaming.split('\\'),
    APP_IDENTIFIER,
  );
}

/** A text as the prefix's registry files write it: UTF-16 units past ASCII as \\xhhhh. */
function registryText(text: string): string {
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (text[i] === '\\' || text[i] === '"') {
      out += `\\${text[i]}`;
    } else if (unit < 0x20 || unit > 0x7e) {
      out += `\\x${unit.toString(16).padStart(4, '0')}`;
    } else {
      out += text[i];
    }
  }
  return out;
}

/**
 * Points the prefix user's roaming folder (the "AppData" shell folder that the known folder
 * is read from) at `roaming` below the profile, and makes that folder. The prefix's wine
 * server is not running, so its registry file is edited in place.
 */
async function setWineRoaming(prefix: string, roaming: string): Promise<void> {
  const file = join(prefix, 'user.reg');
  const registry = await readFile(file, 'utf8');
  const section =
    '[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\User Shell Folders]';
  const start = registry.indexOf(section);
  const line = '"AppData"=str(2):"%USERPROFILE%\\\\AppData\\\\Roaming"';
  const at = registry.indexOf(line, start);
  if (start < 0 || at < 0) {
    throw new Error(`the prefix's user.reg holds no AppData shell folder: ${file}`);
  }
  const value = `"AppData"=str(2):"${registryText(`%USERPROFILE%\\${roaming}`)}"`;
  await writeFile(file, registry.slice(0, at) + value + registry.slice(at + line.length));
  await mkdir(join(prefix, 'drive_c', 'users', userInfo().username, ...roaming.split('\\')), {
    recursive: true,
  });
}

// Hosts still running when the test process leaves (a crashed worker, an interrupted run) are
// killed rather than left listening.
const running = new Set<ChildProcess>();
process.once('exit', () => {
  for (const child of running) {
    child.kill('SIGKILL');
  }
});

function exited(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve();
  }
  return new Promise((done) => child.once('exit', () => done()));
}

async function terminate(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) {
    return;
  }
  child.kill('SIGTERM');
  const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await exited(child);
  clearTimeout(killer);
}

export async function startDevhost(options: DevhostOptions = {}): Promise<Devhost> {
  const wine = options.binary ? null : wineHost();
  const command = wine?.command ?? [options.binary ?? devhostBinary()];
  const binary = command[command.length - 1]!;
  if (!existsSync(binary)) {
    throw new Error(`loopback host not built: ${binary} (ninja -C build quillmark-devhost)`);
  }
  const root = await mkdtemp(join(tmpdir(), 'quillmark-devhost-'));
  const dataHome = join(root, 'data');
  const configHome = join(root, 'config');
  const prefix = join(root, 'wine');
  if (wine) {
    execFileSync('sh', ['-c', COPY_PREFIX, 'sh', wine.template, prefix]);
    if (options.wineRoaming) {
      await setWineRoaming(prefix, options.wineRoaming);
    }
  }
  const child = spawn(command[0]!, [...command.slice(1), '--port', '0', ...(options.args ?? [])], {
    env: {
      ...process.env,
      XDG_DATA_HOME: dataHome,
      XDG_CONFIG_HOME: configHome,
      XDG_CACHE_HOME: join(root, 'cache'),
      XDG_STATE_HOME: join(root, 'state'),
      ...(wine ? { WINEPREFIX: prefix } : {}),
      ...options.env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  running.add(child);
  child.once('exit', () => running.delete(child));

  // Both pipes are drained for the whole life of the host: a full pipe would block its writes.
  let out = '';
  let err = '';
  child.stdout!.setEncoding('utf8');
  child.stderr!.setEncoding('utf8');
  child.stderr!.on('data', (chunk: string) => {
    err = (err + chunk).slice(-OUTPUT_KEEP);
  });

  let stopped = false;
  const stop = async () => {
    if (stopped) {
      return;
    }
    stopped = true;
    await terminate(child);
    if (wine) {
      // The prefix's own wine server, which outlives the host by a few seconds otherwise.
      await new Promise((done) =>
        execFile('wineserver', ['-k'], { env: { ...process.env, WINEPREFIX: prefix } }, done),
      );
    }
    if (!options.keepFolders) {
      await rm(root, { recursive: true, force: true });
    }
  };

  try {
    const url = await new Promise<string>((ready, fail) => {
      let firstLine: string | null = null;
      const timer = setTimeout(
        () => fail(new Error(`loopback host printed no address in time\n${err}`)),
        options.startTimeoutMs ?? 30000,
      );
      child.stdout!.on('data', (chunk: string) => {
        out = (out + chunk).slice(-OUTPUT_KEEP);
        const end = out.indexOf('\n');
        if (firstLine === null && end >= 0) {
          firstLine = out.slice(0, end).replace(/\r$/, '');
          clearTimeout(timer);
          if (URL_LINE.test(firstLine)) {
            ready(firstLine);
          } else {
            fail(new Error(`unexpected first line from the loopback host: ${firstLine}\n${err}`));
          }
        }
      });
      child.once('error', (e) => {
        clearTimeout(timer);
        fail(e);
      });
      child.once('exit', (code, signal) => {
        clearTimeout(timer);
        fail(
          new Error(`loopback host ended before serving (${signal ?? `status ${code}`})\n${err}`),
        );
      });
    });
    return {
      url,
      root,
      dataHome,
      configHome,
      dataDir: wine ? wineAppDataDir(prefix, options.wineRoaming) : join(dataHome, APP_IDENTIFIER),
      configDir: wine
        ? wineAppDataDir(prefix, options.wineRoaming)
        : join(configHome, APP_IDENTIFIER),
      stdout: () => out,
      stderr: () => err,
      fetch: (address, init) => fetch(address, init),
      stop,
    };
  } catch (e) {
    await stop();
    throw e;
  }
}
