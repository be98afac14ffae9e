// The loopback host (build/quillmark-devhost) on a free port over a given root folder, whose
// data/ and config/ become XDG_DATA_HOME and XDG_CONFIG_HOME: the application's data folder
// (images/) is then <root>/data/app.quillmark.desktop and its database
// <root>/config/app.quillmark.desktop/quillmark.db.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join, resolve } from 'node:path';

export const repo = resolve(new URL('../..', import.meta.url).pathname);
export const APP_IDENTIFIER = 'app.quillmark.desktop';
export const DB_URL = 'sqlite:quillmark.db';

export function devhostBinary() {
  return process.env.QUILLMARK_DEVHOST ?? join(repo, 'build/quillmark-devhost');
}

/** The XDG variables that point the application at `root`. */
export function folderEnv(root) {
  return {
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_STATE_HOME: join(root, 'state'),
  };
}

export const dataDir = (root) => join(root, 'data', APP_IDENTIFIER);
export const configDir = (root) => join(root, 'config', APP_IDENTIFIER);

/** The first line a server process prints: the address it serves at. */
export function firstLine(child, name) {
  return new Promise((ready, fail) => {
    let out = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const end = out.indexOf('\n');
      if (end >= 0) ready(out.slice(0, end));
    });
    child.once('error', fail);
    child.once('exit', (code, signal) => fail(new Error(`${name} ended (${signal ?? code})`)));
  });
}

export async function startHost(root) {
  const binary = devhostBinary();
  if (!existsSync(binary)) {
    throw new Error(`loopback host not built: ${binary} (ninja -C build quillmark-devhost)`);
  }
  const child = spawn(binary, ['--port', '0'], {
    env: { ...process.env, ...folderEnv(root) },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await firstLine(child, 'loopback host');
  // The pipe is drained for the host's whole life: a full pipe would block its writes.
  child.stdout.resume();
  const invoke = async (cmd, args = {}) => {
    const reply = await fetch(`${url}ipc/${encodeURIComponent(cmd)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
    const body = await reply.text();
    const value = body === '' ? null : JSON.parse(body);
    if (reply.status !== 200)
      throw new Error(`${cmd}: ${typeof value === 'string' ? value : body}`);
    return value;
  };
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise((done) => child.once('exit', done));
    child.kill('SIGTERM');
    const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(killer);
  };
  return { url, invoke, stop };
}
