/**
 * For a describe block that drives harness views: one loopback host and one headless Chromium
 * for the block, and a fresh page for every test (so no route or listener of one test reaches
 * the next).
 */
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { launchChromium, type Chromium } from './browser';
import { startDevhost, type Devhost } from './devhost';

export interface HarnessSession {
  host(): Devhost;
  page(): Page;
}

export function useHarnessSession(): HarnessSession {
  let host: Devhost | undefined;
  let browser: Chromium | undefined;
  let page: Page | undefined;

  beforeAll(async () => {
    host = await startDevhost();
    browser = await launchChromium();
  });
  afterAll(async () => {
    await browser?.close();
    await host?.stop();
  });
  beforeEach(async () => {
    await page?.close();
    page = await browser!.newPage();
  });

  const running = <T>(value: T | undefined): T => {
    if (value === undefined) {
      throw new Error('no harness session here (useHarnessSession() outside a describe?)');
    }
    return value;
  };
  return { host: () => running(host), page: () => running(page) };
}
