import { execFileSync } from 'node:child_process';
import type { Locator, Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openApp, pageErrors, storeValue, type AppSession } from './support/app';
import { openPhoneSession } from './support/phone';
import { button, detailDialog, openSeeder, resultRows, runSearch, search } from './support/records';
import { dialogReady, mainArea, openSettings, settled, startAs, tab } from './support/screens';
import { drawImage } from './support/test-images';

/*
 * The kit's own labels (calendar buttons, lists, screen-reader labels) in the interface's
 * language: every aria-label, title and placeholder on the intake, records and settings
 * screens, the kit's panels opened, holds no English.
 */

interface Label {
  attribute: string;
  value: string;
  /** The start of the element's markup, to find it by when the check fails. */
  element: string;
}

const CHINESE = /[\p{Script=Han}\u3000-\u303f\uff00-\uffef]/u;
const LATIN_WORD = /[A-Za-z]{2,}/;
/** Our own texts in Latin letters: the product name and the names of image files. */
const OWN_LATIN = [/^quillmark$/, /^[\w.-]+\.(jpe?g|png|webp|bmp)$/i];

/** Whether a label reads as English: Latin words, nothing Chinese, and none of our own names. */
export function readsAsEnglish(value: string): boolean {
  const text = value.trim();
  return LATIN_WORD.test(text) && !CHINESE.test(text) && !OWN_LATIN.some((own) => own.test(text));
}

async function labelsOnPage(page: Page): Promise<Label[]> {
  return page.evaluate(() => {
    const attributes = ['aria-label', 'title', 'placeholder'];
    return Array.from(document.querySelectorAll('[aria-label], [title], [placeholder]')).flatMap(
      (element) =>
        attributes
          .filter((attribute) => element.hasAttribute(attribute))
          .map((attribute) => ({
            attribute,
            value: element.getAttribute(attribute)!,
            element: element.outerHTML.slice(0, 160),
          })),
    );
  });
}

/** The labels on the page now: those that read as English (told with their element), and every value. */
async function checkLabels(page: Page): Promise<{ english: string[]; values: string[] }> {
  await settled(page);
  const labels = await labelsOnPage(page);
  return {
    english: labels
      .filter((label) => readsAsEnglish(label.value))
      .map((label) => `${label.attribute}="${label.value}" on ${label.element}`),
    values: labels.map((label) => label.value),
  };
}

const JPEG = execFileSync('convert', ['-size', '60x80', 'xc:#cc6633', 'jpg:-']);

describe('what reads as English', () => {
  it.each<[string, boolean]>([
    ['Choose Date', true],
    ['Next Month', true],
    ['dropdown trigger', true],
    ['Close', true],
    ['1 star', true],
    ['選擇日期', false],
    ['上傳頁 QR code', false],
    ['第 {page} 頁', false],
    ['15', false],
    ['', false],
    ['quillmark', false],
    ['slip-01.jpg', false],
    ['IMG_2024.JPEG', false],
  ])('%j: %s', (value, english) => {
    expect(readsAsEnglish(value)).toBe(english);
  });
});

describe("the kit's labels on the intake, records and settings screens", () => {
  let app: AppSession;
  let page: Page;

  const intake = (): Locator => mainArea(page).locator('app-prescription-intake');
  const datePanel = (): Locator => page.locator('.p-datepicker-panel');

  beforeAll(async () => {
    app = await openApp({
      // Recognition off: a picked image goes straight to an empty review form.
      seed: (host) =>
        storeValue(host, 'settings.json', 'settings', { pharmacy_name: '', cloud_mode: false }),
      viewport: { width: 1400, height: 900 },
    });
    page = app.page;
    await startAs(page, '王藥師');
    const seeder = await openSeeder(await app.browser.newPage(), app.host);
    const creator = await seeder.addUser('陳藥師');
    drawImage(app.host.dataDir, 'label.jpg', ['-size', '40x60', 'xc:red']);
    await seeder.create(creator, [
      {
        dispense_date: '2025-03-04',
        hospital: '標籤醫院',
        patient_name: '黃小華',
        image_path: 'label.jpg',
      },
    ]);
  }, 120_000);
  afterAll(async () => {
    expect(app && pageErrors(app)).toEqual([]);
    await app?.close();
  });

  it('intake: the phone panel with its address list open', async () => {
    await tab(page, '處方箋建檔').click();
    await intake().locator('.drop-zone').waitFor();
    // A second upload address, so that the panel offers its list of them.
    const start = `${app.host.url}ipc/phone_start_session`;
    const twoAddresses = async (route: Route): Promise<void> => {
      const response = await route.fetch();
      const info = (await response.json()) as { urls: string[] };
      await route.fulfill({
        response,
        json: { ...info, urls: [...info.urls, 'http://127.0.0.2:1/'] },
      });
    };
    await page.route(start, twoAddresses);
    try {
      await openPhoneSession(page);
    } finally {
      await page.unroute(start, twoAddresses);
    }
    await page.locator('app-phone-upload-panel .url-select').click();
    await page.locator('.p-select-overlay').waitFor();
    const { english, values } = await checkLabels(page);
    expect(english).toEqual([]);
    expect(values).toEqual(expect.arrayContaining(['展開選項', '選項清單', '關閉面板']));
    await page.keyboard.press('Escape');
    await page.locator('app-phone-upload-panel button[aria-label="關閉面板"]').click();
    await page.locator('.open-entry').waitFor();
  });

  it('intake: a batch in the review form', async () => {
    await intake()
      .locator('.drop-zone input[type="file"]')
      .setInputFiles([{ name: 'slip.jpg', mimeType: 'image/jpeg', buffer: JPEG }]);
    await intake().locator('app-ocr-review-form').waitFor();
    const { english, values } = await checkLabels(page);
    expect(english).toEqual([]);
    expect(values).toContain('選擇日期');
  });

  it('records: the search with the date picker open', async () => {
    await tab(page, '處方箋查詢').click();
    await runSearch(page, { hospital: '標籤醫院' });
    await resultRows(page).first().waitFor();

    await search(page).locator('#dispense_from').locator('xpath=..').locator('button').click();
    await datePanel().waitFor();
    const picker = await checkLabels(page);
    expect(picker.english).toEqual([]);
    expect(picker.values).toEqual(
      expect.arrayContaining(['選擇日期', '上個月', '下個月', '選擇月份', '選擇年份']),
    );
    await page.keyboard.press('Escape');
    await expect.poll(() => datePanel().count()).toBe(0);
  });

  it('records: the export list', async () => {
    await button(resultRows(page).first(), '加入').click();
    await search(page).locator('section.cart .cart-row').waitFor();
    const cart = await checkLabels(page);
    expect(cart.english).toEqual([]);
    expect(cart.values).toContain('移除');
  });

  it('records: the detail dialog in edit mode', async () => {
    await resultRows(page).first().locator('td').first().click();
    await dialogReady(page, detailDialog(page));
    await button(detailDialog(page), '修改').click();
    await button(detailDialog(page), '儲存').waitFor();
    const detail = await checkLabels(page);
    expect(detail.english).toEqual([]);
    await button(detailDialog(page), '取消').click();
    await button(detailDialog(page), '關閉').click();
    await detailDialog(page).waitFor({ state: 'hidden' });
  });

  it('settings: the dialog with the sign-in form', async () => {
    const dialog = await openSettings(page);
    await dialog.locator('p-toggleswitch[name="cloud_mode"]').click();
    await dialog.locator('app-login-form').waitFor();
    const { english } = await checkLabels(page);
    expect(english).toEqual([]);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
  });
});
