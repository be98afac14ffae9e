/**
 * The Windows host under Wine with the user's roaming folder under a folder named 藥師 (an
 * account with a Chinese name): a slip stored through the intake screen lands there, shows in
 * the record's dialog through its asset address, the path commands answer the name as it is,
 * and the export written below 藥師 holds the right entries and list. Skipped against the
 * Linux host.
 */
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { userInfo } from 'node:os';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  hostInvoke,
  openApp,
  pageErrors,
  selectInDatabase,
  storeValue,
  type AppSession,
} from './support/app';
import { APP_IDENTIFIER, wineHost } from './support/devhost';
import {
  answerSaveDialogs,
  button,
  cartNotice,
  cartPanel,
  detailDialog,
  readZip,
  resultRows,
  runSearch,
} from './support/records';
import { dialogReady, mainArea, startAs, tab } from './support/screens';

const APP_DATA_DIR = 14;
const SLOW = 180_000;
const FOLDER = '藥師';
const JPEG = execFileSync('convert', ['-size', '60x80', 'xc:#3366cc', 'jpg:-']);

const intake = (page: Page): Locator => mainArea(page).locator('app-prescription-intake');
const form = (page: Page): Locator =>
  intake(page).locator('p-tabpanel[data-p-active="true"] app-ocr-review-form');

function todayRocCompact(): string {
  const now = new Date();
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear() - 1911}${pad(now.getMonth() + 1)}${pad(now.getDate())}`;
}

describe.skipIf(wineHost() === null)('the Windows host with its roaming folder under 藥師', () => {
  const profile = `C:\\users\\${userInfo().username}`;
  const dataFolder = `${profile}\\${FOLDER}\\Roaming\\${APP_IDENTIFIER}`;
  let app: AppSession;
  let page: Page;
  let imagePath: string;

  beforeAll(async () => {
    app = await openApp({
      devhost: { wineRoaming: `${FOLDER}\\Roaming` },
      seed: (host) =>
        storeValue(host, 'settings.json', 'settings', { pharmacy_name: '', cloud_mode: false }),
      viewport: { width: 1600, height: 1000 },
    });
    page = app.page;
    await startAs(page, '王藥師');
  }, SLOW);
  afterAll(async () => {
    expect(app && pageErrors(app)).toEqual([]);
    await app?.close();
  });

  it('answers the data folder and what is joined to it with the name as it is', async () => {
    expect(
      await hostInvoke(app.host, 'plugin:path|resolve_directory', { directory: APP_DATA_DIR }),
    ).toBe(dataFolder);
    expect(
      await hostInvoke(app.host, 'plugin:path|join', { paths: [dataFolder, 'images/處方箋.jpg'] }),
    ).toBe(`${dataFolder}\\images\\處方箋.jpg`);
    expect(
      await hostInvoke(app.host, 'plugin:path|basename', {
        path: `${dataFolder}\\images\\處方箋.jpg`,
      }),
    ).toBe('處方箋.jpg');
    await expect.poll(() => existsSync(join(app.host.dataDir, 'quillmark.db'))).toBe(true);
  });

  it(
    'stores a dropped slip below 藥師 and shows it in its record through the asset address',
    async () => {
      await tab(page, '處方箋建檔').click();
      const zone = intake(page).locator('.drop-zone');
      await zone.waitFor();
      await zone.evaluate((element, base64) => {
        const data = new DataTransfer();
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        data.items.add(new File([bytes], '處方箋.jpg', { type: 'image/jpeg' }));
        for (const type of ['dragenter', 'dragover', 'drop']) {
          element.dispatchEvent(
            new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }),
          );
        }
      }, JPEG.toString('base64'));
      await form(page).waitFor();
      await form(page).locator('input[name="hospital"]').fill('藥師醫院');
      await form(page).locator('input[name="patient_name"]').fill('陳小美');
      await form(page).getByRole('button', { name: '入庫' }).click();
      await expect
        .poll(() => form(page).locator('.saved-badge').textContent())
        .toMatch(/^ 已入庫 #\d+$/);

      const rows = await selectInDatabase<{ image_path: string }>(
        app.host,
        'SELECT image_path FROM prescriptions',
      );
      expect(rows).toHaveLength(1);
      imagePath = rows[0].image_path;
      const stored = readFileSync(join(app.host.dataDir, 'images', imagePath));

      const asset = await fetch(
        `${app.host.url}asset/${encodeURIComponent(`${dataFolder}\\images\\${imagePath}`)}`,
      );
      expect(asset.status).toBe(200);
      expect(Buffer.from(await asset.arrayBuffer())).toEqual(stored);

      await tab(page, '處方箋查詢').click();
      await runSearch(page, { hospital: '藥師醫院' });
      await resultRows(page).filter({ hasText: '陳小美' }).locator('td').first().click();
      const dialog = detailDialog(page);
      await dialogReady(page, dialog);
      const image = dialog.locator('app-image-viewer img');
      expect(await image.getAttribute('src')).toContain(encodeURIComponent(`\\${FOLDER}\\`));
      await expect.poll(() => image.evaluate((i) => (i as HTMLImageElement).naturalWidth)).toBe(60);
      await button(dialog, '關閉').click();
      await dialog.waitFor({ state: 'hidden' });
    },
    SLOW,
  );

  it(
    'exports the slip to a zip below 藥師 with its entry and list',
    async () => {
      const dest = `${profile}\\${FOLDER}\\抽查處方箋.zip`;
      await button(resultRows(page).filter({ hasText: '陳小美' }), '加入').click();
      await expect.poll(() => cartNotice(page).textContent()).toBe('已加入待匯出區：陳小美');
      await answerSaveDialogs(app.host, [dest]);
      await button(cartPanel(page), '匯出 zip').click();
      await expect.poll(() => cartNotice(page).textContent()).toBe('已匯出 1 張處方箋');

      const zip = readZip(join(app.host.root, 'wine', 'drive_c', ...dest.slice(3).split('\\')));
      const entry = `${todayRocCompact()}陳小美.jpg`;
      expect(zip.names).toEqual([entry, '處方箋清單.csv']);
      expect(zip.texts['處方箋清單.csv']).toBe(
        '\ufeff檔名,調劑日期,醫院名稱,病患姓名\r\n' +
          `${entry},${todayRocCompact()},藥師醫院,陳小美\r\n`,
      );
    },
    SLOW,
  );
});
