/**
 * The whole interface in headless Chromium, served by a fresh loopback host, with the
 * recognition platform played by the fake platform server: the page's platform address is a
 * name that resolves nowhere, and Playwright's routing hands every request for it to the fake
 * server on 127.0.0.1. Requests for any other address outside the loopback host are aborted,
 * so nothing the page does leaves the machine.
 */
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page, Route } from 'playwright-core';
import { launchChromium, type Chromium } from './browser';
import { repositoryRoot, startDevhost, type Devhost, type DevhostOptions } from './devhost';
import { settled } from './screens';
import { startFakePlatform, type FakePlatform, type FakePlatformOptions } from './fake-platform';
import { forwardToWindow, isWindowHost, startWindowHost, windowSetup } from './window-host';

/** Where the page believes the platform is; only the routing below knows better. */
export const PLATFORM_BASE = 'https://platform.quillmark.test';
export const FEEDBACK_URL = 'https://feedback.quillmark.test/form?from=app';

export interface AppOptions {
  devhost?: DevhostOptions;
  platform?: FakePlatformOptions;
  /** Runs once the host serves and before the page opens (store files, folders). */
  seed?: (host: Devhost) => Promise<void>;
  /** The feedback form address the page is given. */
  feedbackUrl?: string;
  viewport?: { width: number; height: number };
}

export interface RecordedWindow {
  titles: Record<string, string>;
  opened_urls: string[];
  save_requests: unknown[];
}

export interface AppSession {
  host: Devhost;
  platform: FakePlatform;
  browser: Chromium;
  page: Page;
  /** While false, platform requests fail as if the network were down. */
  platformReachable: boolean;
  /** Addresses outside the host and the platform that the page tried to reach. */
  blocked: string[];
  /** What the page logged as errors (the interface's error handler logs with "ERROR"). */
  consoleErrors: string[];
  /** What the host would have done to the window (titles, opened addresses). */
  window(): Promise<RecordedWindow>;
  /** A full-page screenshot under test-results/e2e/. */
  screenshot(name: string): Promise<string>;
  /** Loads the page again: the interface starts anew on the same host and folders. */
  restart(): Promise<void>;
  close(): Promise<void>;
}

/**
 * The deployment settings reach the page as the globals that a build without them reads
 * (ui/environments/environment.ts), so the build that CI makes once serves here unchanged.
 */
function deploymentScript(feedbackUrl: string, apiKey: string): string {
  return `
    globalThis.QUILLMARK_API_BASE_URL = ${JSON.stringify(PLATFORM_BASE)};
    globalThis.QUILLMARK_API_KEY = ${JSON.stringify(apiKey)};
    globalThis.QUILLMARK_FEEDBACK_URL = ${JSON.stringify(feedbackUrl)};
  `;
}

/** Calls a host command the way the page does, from the test process. */
export async function hostInvoke<T = unknown>(
  host: Devhost,
  cmd: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const response = await host.fetch(`${host.url}ipc/${encodeURIComponent(cmd)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const body = await response.text();
  const value: unknown = body === '' ? null : JSON.parse(body);
  if (response.status !== 200) {
    throw typeof value === 'string' ? value : `${response.status}: ${body}`;
  }
  return value as T;
}

/** Rows of the application's database, read through the host as the page reads them. */
export async function selectInDatabase<R>(host: Devhost, query: string): Promise<R[]> {
  const db = await hostInvoke<string>(host, 'plugin:sql|load', { db: 'sqlite:quillmark.db' });
  return hostInvoke<R[]>(host, 'plugin:sql|select', { db, query, values: [] });
}

/** Writes one key of a store file through the host, as an earlier run would have. */
export async function storeValue(
  host: Devhost,
  path: string,
  key: string,
  value: unknown,
): Promise<void> {
  const rid = await hostInvoke<number>(host, 'plugin:store|load', { path });
  await hostInvoke(host, 'plugin:store|set', { rid, key, value });
  await hostInvoke(host, 'plugin:store|save', { rid });
}

/**
 * What the page logged as errors, less the browser's own line for every platform reply that
 * a test makes fail on purpose (401, 500, a refused connection).
 */
export function pageErrors(app: AppSession): string[] {
  return app.consoleErrors.filter((text) => !text.startsWith('Failed to load resource'));
}

export async function openApp(options: AppOptions = {}): Promise<AppSession> {
  const platform = await startFakePlatform(options.platform);
  let host: Devhost | undefined;
  let browser: Chromium | undefined;
  try {
    // The real Windows window instead of the loopback host, when the run asks for it.
    host = windowSetup()
      ? await startWindowHost({ env: options.devhost?.env })
      : await startDevhost(options.devhost);
    await options.seed?.(host);
    browser = await launchChromium({ viewport: options.viewport ?? { width: 1280, height: 800 } });
    const page = await browser.newPage();
    const hostOrigin = new URL(host.url).origin;
    const session: AppSession = {
      host,
      platform,
      browser,
      page,
      platformReachable: true,
      blocked: [],
      consoleErrors: [],
      window: async () => {
        if (isWindowHost(host!)) {
          // Only what shows on the display: a dialog's title.
          const state = await host!.state();
          return {
            titles: state.window?.title ? { main: state.window.title } : {},
            opened_urls: [],
            save_requests: host!.seenDialogs.map((dialog) => ({ title: dialog.title })),
          };
        }
        return (await (await fetch(`${host!.url}__test/window`)).json()) as RecordedWindow;
      },
      screenshot: async (name) => {
        const folder = join(repositoryRoot(), 'test-results', 'e2e');
        await mkdir(folder, { recursive: true });
        const path = join(folder, `${name}.png`);
        await settled(page);
        await page.screenshot({ path });
        return path;
      },
      restart: async () => {
        await page.reload();
      },
      close: async () => {
        await browser?.close();
        await host?.stop();
        await platform.close();
      },
    };

    const forward = async (route: Route): Promise<void> => {
      const url = new URL(route.request().url());
      if (url.origin !== new URL(PLATFORM_BASE).origin) {
        session.blocked.push(url.href);
        await route.abort('blockedbyclient');
        return;
      }
      if (!session.platformReachable) {
        await route.abort('connectionrefused');
        return;
      }
      const response = await route.fetch({ url: platform.url + url.pathname + url.search });
      await route.fulfill({ response });
    };
    page.on('console', (message) => {
      if (message.type() === 'error') {
        session.consoleErrors.push(message.text());
      }
    });
    page.on('pageerror', (error) => session.consoleErrors.push(String(error)));
    await browser.context.route((url) => url.origin !== hostOrigin, forward);
    let address = host.url;
    if (isWindowHost(host)) {
      const windowHost = host;
      await browser.context.route(
        (url) => url.origin === hostOrigin,
        (route) => forwardToWindow(windowHost, route),
      );
      // The window's page scripts, in the order it added them, on every page of the context.
      const state = await windowHost.state();
      for (const script of state.scripts) {
        await browser.context.addInitScript(script);
      }
      address = state.navigations.at(-1)!;
    }
    await page.addInitScript(
      deploymentScript(options.feedbackUrl ?? FEEDBACK_URL, platform.apiKey),
    );
    await page.goto(address);
    return session;
  } catch (error) {
    await browser?.close();
    await host?.stop();
    await platform.close();
    throw error;
  }
}
