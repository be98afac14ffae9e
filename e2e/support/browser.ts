/**
 * Headless Chromium for end-to-end tests: Debian's /usr/bin/chromium driven by playwright-core
 * (no browser download), with a fresh profile per launch and every background service that
 * would reach beyond the machine turned off.
 */
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';

export const CHROMIUM_PATH = process.env['QUILLMARK_CHROMIUM'] ?? '/usr/bin/chromium';

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface Chromium {
  context: BrowserContext;
  /** The profile folder (--user-data-dir), removed by close(). */
  userDataDir: string;
  newPage(): Promise<Page>;
  close(): Promise<void>;
}

export interface ChromiumOptions {
  viewport?: { width: number; height: number };
  /** The pages' time zone (an IANA name); the machine's own when absent. */
  timezoneId?: string;
  /** Another program that starts Chromium (a wrapper that runs it in a network namespace). */
  executablePath?: string;
}

export async function launchChromium(options: ChromiumOptions = {}): Promise<Chromium> {
  const userDataDir = await mkdtemp(join(tmpdir(), 'quillmark-chromium-'));
  let context: BrowserContext;
  try {
    // A persistent context is playwright's way of taking --user-data-dir.
    context = await chromium.launchPersistentContext(userDataDir, {
      executablePath: options.executablePath ?? CHROMIUM_PATH,
      headless: true,
      args: CHROMIUM_ARGS,
      viewport: options.viewport ?? { width: 1280, height: 800 },
      timezoneId: options.timezoneId,
    });
  } catch (e) {
    await rm(userDataDir, { recursive: true, force: true });
    throw e;
  }
  let closed = false;
  return {
    context,
    userDataDir,
    newPage: () => context.newPage(),
    close: async () => {
      if (closed) {
        return;
      }
      closed = true;
      await context.close();
      await rm(userDataDir, { recursive: true, force: true });
    },
  };
}
