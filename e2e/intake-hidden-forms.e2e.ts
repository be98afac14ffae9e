import { execFileSync } from 'node:child_process';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openApp, pageErrors, storeValue, type AppSession } from './support/app';
import { mainArea, startAs, tab } from './support/screens';

/*
 * A batch keeps a review form for every finished image, but only the selected image's form
 * holds its picture: a batch of large slips must not keep one decoded image per form.
 */

const intake = (page: Page): Locator => mainArea(page).locator('app-prescription-intake');
const forms = (page: Page): Locator => intake(page).locator('app-ocr-review-form');
const tabs = (page: Page): Locator => intake(page).locator('p-tab');

/** The image file shown in each form, in batch order; null for a form without a picture. */
const shownImages = (page: Page) =>
  forms(page).evaluateAll((all) =>
    all.map((form) => {
      const img = form.querySelector('app-image-viewer img') as HTMLImageElement | null;
      return img ? decodeURIComponent(img.src).split('/').pop()! : null;
    }),
  );

describe('the review forms of a batch', () => {
  let app: AppSession;
  let page: Page;

  beforeAll(async () => {
    app = await openApp({
      seed: (host) =>
        storeValue(host, 'settings.json', 'settings', { pharmacy_name: '', cloud_mode: false }),
      viewport: { width: 1400, height: 900 },
    });
    page = app.page;
    await startAs(page, '王藥師');
    await tab(page, '處方箋建檔').click();
    await intake(page).locator('.drop-zone').waitFor();
  });

  afterAll(async () => {
    expect(pageErrors(app)).toEqual([]);
    await app?.close();
  });

  it('load only the selected image, and move it along with the selected tab', async () => {
    const jpeg = execFileSync('convert', ['-size', '40x30', 'xc:#cc6633', 'jpg:-']);
    await intake(page)
      .locator('.drop-zone input[type="file"]')
      .setInputFiles(
        ['a.jpg', 'b.jpg', 'c.jpg'].map((name) => ({ name, mimeType: 'image/jpeg', buffer: jpeg })),
      );
    await expect.poll(() => forms(page).count()).toBe(3);
    await expect
      .poll(async () => (await shownImages(page)).map((name) => name !== null))
      .toEqual([true, false, false]);
    const first = (await shownImages(page))[0];

    await tabs(page).nth(2).click();
    await expect
      .poll(async () => (await shownImages(page)).map((name) => name !== null))
      .toEqual([false, false, true]);
    const third = (await shownImages(page))[2];
    expect(third).toMatch(/^[0-9a-f]{32}\.jpg$/);
    expect(third).not.toBe(first);
    await expect
      .poll(() =>
        forms(page)
          .nth(2)
          .locator('app-image-viewer img')
          .evaluate((i) => (i as HTMLImageElement).naturalWidth),
      )
      .toBe(40);

    // The hidden forms are still there with their fields.
    expect(await forms(page).nth(0).locator('input[name="hospital"]').count()).toBe(1);
  });
});
