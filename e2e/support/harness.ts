/**
 * The harness: a small page (e2e/harness, built to dist/harness/browser) that shows one piece
 * of the interface on its own. It is served at the loopback host's own origin under /harness/
 * (Playwright answers those requests from the built files), so the piece reaches the real
 * bridge and asset protocol of the host exactly as the application does.
 */
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import type { Page } from 'playwright-core';
import { repositoryRoot } from './devhost';

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.map': 'application/json',
  '.woff': 'font/woff',
  '.woff2': 'font/woff2',
  '.ttf': 'font/ttf',
  '.svg': 'image/svg+xml',
  '.eot': 'application/vnd.ms-fontobject',
};

export function harnessDir(): string {
  return join(repositoryRoot(), 'dist/harness/browser');
}

/** Opens `view` of the harness in `page`, served at `hostUrl` ("http://127.0.0.1:<port>/"). */
export async function openHarness(page: Page, hostUrl: string, view: string, query = ''): Promise<void> {
  const root = harnessDir();
  if (!existsSync(join(root, 'index.html'))) {
    throw new Error(`no harness build in ${root} (npx ng build harness)`);
  }
  await page.route(`${hostUrl}harness/**`, async (route) => {
    const path = new URL(route.request().url()).pathname.slice('/harness/'.length) || 'index.html';
    const file = normalize(join(root, decodeURIComponent(path)));
    if (!file.startsWith(root + sep) || !existsSync(file)) {
      await route.fulfill({ status: 404, body: '' });
      return;
    }
    await route.fulfill({
      status: 200,
      contentType: CONTENT_TYPES[extname(file)] ?? 'application/octet-stream',
      body: await readFile(file),
    });
  });
  await page.goto(`${hostUrl}harness/index.html?view=${encodeURIComponent(view)}${query ? '&' + query : ''}`);
}
