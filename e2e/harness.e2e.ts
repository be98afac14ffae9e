import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, type Chromium } from './support/browser';
import { startDevhost, type Devhost } from './support/devhost';
import { openHarness } from './support/harness';

describe('the harness page at the loopback host origin', () => {
  let host: Devhost;
  let browser: Chromium;
  let page: Page;

  beforeAll(async () => {
    host = await startDevhost();
    browser = await launchChromium();
    page = await browser.newPage();
  });

  afterAll(async () => {
    await browser?.close();
    await host?.stop();
  });

  it('boots and names a view it does not know', async () => {
    await openHarness(page, host.url, 'no-such-view');
    await expect
      .poll(() => page.locator('#harness-status').textContent())
      .toBe('unknown view: no-such-view');
  });

  it('reaches the real bridge of the host from its page', async () => {
    const version = await page.evaluate(async () => {
      const reply = await fetch('/ipc/plugin%3Aapp%7Cversion', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: '{}',
      });
      return reply.json();
    });
    expect(version).toBe('0.1.0');
  });
});
