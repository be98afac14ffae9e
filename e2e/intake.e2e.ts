import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  hostInvoke,
  openApp,
  pageErrors,
  selectInDatabase,
  storeValue,
  type AppSession,
} from './support/app';
import { mainArea, startAs, tab } from './support/screens';

/*
 * The intake screen in the whole interface: drops made with real DataTransfer objects holding
 * files, the file picker, the batch view, and records stored through the real host.
 */

interface DroppedFile {
  name: string;
  base64: string;
}

const JPEG = execFileSync('convert', ['-size', '60x80', 'xc:#3366cc', 'jpg:-']).toString('base64');
const jpeg = (name: string): DroppedFile => ({ name, base64: JPEG });

const intake = (page: Page): Locator => mainArea(page).locator('app-prescription-intake');
const dropZone = (page: Page): Locator => intake(page).locator('.drop-zone');
const banner = (page: Page): Locator => intake(page).locator('.banner');
const tabs = (page: Page): Locator => intake(page).locator('p-tab');
const activePanel = (page: Page): Locator =>
  intake(page).locator('p-tabpanel[data-p-active="true"]');
const form = (page: Page): Locator => activePanel(page).locator('app-ocr-review-form');
const storeButton = (page: Page): Locator => form(page).getByRole('button', { name: '入庫' });
const newBatch = (page: Page): Locator => intake(page).getByRole('button', { name: '開始新批次' });

/** Drags `files` (and a text, if given) over the drop zone and drops them there. */
async function drop(page: Page, files: DroppedFile[], text?: string): Promise<void> {
  await dropZone(page).evaluate(
    (zone, { files, text }) => {
      const data = new DataTransfer();
      for (const file of files) {
        const bytes = Uint8Array.from(atob(file.base64), (c) => c.charCodeAt(0));
        data.items.add(new File([bytes], file.name, { type: 'image/jpeg' }));
      }
      if (text !== undefined) {
        data.setData('text/plain', text);
      }
      for (const type of ['dragenter', 'dragover', 'drop']) {
        zone.dispatchEvent(
          new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }),
        );
      }
    },
    { files, text },
  );
}

/** The classes and tooltip of each tab's status icon. */
const tabIcons = (page: Page) =>
  tabs(page)
    .locator('i')
    .evaluateAll((icons) =>
      icons.map((i) => [Array.from(i.classList).sort().join(' '), i.getAttribute('aria-label')]),
    );
/** Icon classes in the order tabIcons gives them. */
const icon = (classes: string) => `${classes} status-icon`.split(' ').sort().join(' ');

function todayRoc(): string {
  const now = new Date();
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear() - 1911}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

function todayIso(): string {
  const now = new Date();
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** Selects the image tab at `index` and waits until its panel is the one shown. */
async function showImage(page: Page, index: number): Promise<void> {
  const imageTab = tabs(page).nth(index);
  await imageTab.click();
  const panelId = await imageTab.getAttribute('aria-controls');
  await expect.poll(() => activePanel(page).getAttribute('id')).toBe(panelId);
}

async function showTab(page: Page, label: string): Promise<void> {
  await tab(page, label).click();
}

async function reenterIntake(page: Page): Promise<void> {
  await showTab(page, '處方箋查詢');
  await intake(page).waitFor({ state: 'detached' });
  await showTab(page, '處方箋建檔');
  await intake(page).waitFor();
}

async function startNewBatch(page: Page): Promise<void> {
  await newBatch(page).click();
  await dropZone(page).waitFor();
}

describe('the intake screen with cloud recognition off', () => {
  let app: AppSession;
  let page: Page;
  let pharmacistId: number;

  beforeAll(async () => {
    app = await openApp({
      seed: (host) =>
        storeValue(host, 'settings.json', 'settings', { pharmacy_name: '', cloud_mode: false }),
      viewport: { width: 1400, height: 900 },
    });
    page = app.page;
    await startAs(page, '王藥師');
    await showTab(page, '處方箋建檔');
    await dropZone(page).waitFor();
    const users = await selectInDatabase<{ id: number }>(app.host, 'SELECT id FROM users');
    pharmacistId = users[0].id;
  });
  afterAll(async () => {
    expect(pageErrors(app)).toEqual([]);
    await app?.close();
  });

  const imagesWritten = () => {
    const folder = join(app.host.dataDir, 'images');
    return existsSync(folder) ? readdirSync(folder).length : 0;
  };

  it('offers the drop zone with its picker, and shows the drag highlight while dragging', async () => {
    expect(await dropZone(page).locator('h3').textContent()).toBe('拖放處方箋影像到這裡');
    const picker = dropZone(page).locator('input[type="file"]');
    expect(await picker.getAttribute('accept')).toBe('.jpg,.jpeg,.png,.webp,.bmp');
    expect(await picker.evaluate((i) => (i as HTMLInputElement).multiple)).toBe(true);
    expect(await intake(page).locator('.phone-slot').count()).toBe(1);

    await dropZone(page).dispatchEvent('dragover');
    await expect.poll(() => dropZone(page).getAttribute('class')).toContain('dragging');
    await dropZone(page).dispatchEvent('dragleave');
    await expect.poll(() => dropZone(page).getAttribute('class')).not.toContain('dragging');
  });

  it('refuses a drop holding any file of another type, naming each as given, and takes none', async () => {
    await drop(page, [jpeg('a.jpg'), jpeg('b.PDF')]);
    await expect.poll(() => banner(page).textContent()).toBe(' 不支援的檔案類型：b.PDF');
    await drop(page, [jpeg('x.gif'), jpeg('a.jpg'), jpeg('y.jpg.txt')]);
    await expect.poll(() => banner(page).textContent()).toBe(' 不支援的檔案類型：x.gif、y.jpg.txt');

    // Text alone carries no files: nothing happens, the banner stays.
    await drop(page, [], 'https://example.test/slip.jpg');
    expect(await banner(page).textContent()).toBe(' 不支援的檔案類型：x.gif、y.jpg.txt');
    expect(await dropZone(page).count()).toBe(1);
    expect(imagesWritten()).toBe(0);
  });

  it('shows a dropped file at once as done, stores its record and keeps it stored across tab switches', async () => {
    await drop(page, [jpeg('a.JPG')]);
    await form(page).waitFor();
    expect(await banner(page).count()).toBe(0);
    expect(await intake(page).locator('.batch-header h2').textContent()).toBe('批次辨識');
    expect((await intake(page).locator('.progress').textContent())?.trim()).toBe('1/1');
    expect(await intake(page).locator('.progress .pi-spinner').count()).toBe(0);
    expect(await newBatch(page).count()).toBe(1);
    expect(await tabIcons(page)).toEqual([[icon('pi pi-check status-done'), '完成']]);
    expect(await tabs(page).locator('.tab-name').textContent()).toBe('a.JPG');

    // Entered by hand: only the dispensing date (today), no warnings, no confidence.
    expect(await form(page).locator('input[name="dispense_date"]').inputValue()).toBe(todayRoc());
    expect(await form(page).locator('input[name="hospital"]').inputValue()).toBe('');
    expect(await form(page).locator('.warnings').count()).toBe(0);
    expect(await form(page).locator('.confidence').count()).toBe(0);
    expect(await form(page).locator('.hint').textContent()).toBe('入庫前需填：醫院名稱、病患姓名');
    expect(await storeButton(page).isDisabled()).toBe(true);
    await expect
      .poll(() =>
        form(page)
          .locator('app-image-viewer img')
          .evaluate((i) => (i as HTMLImageElement).naturalWidth),
      )
      .toBe(60);

    await form(page).locator('input[name="hospital"]').fill(' 臺大醫院 ');
    await form(page).locator('input[name="patient_name"]').fill('陳小美');
    await expect.poll(() => form(page).locator('.hint').count()).toBe(0);
    await storeButton(page).click();

    await expect
      .poll(() => form(page).locator('.saved-badge').textContent())
      .toMatch(/^ 已入庫 #\d+$/);
    const id = Number((await form(page).locator('.saved-badge').textContent())!.split('#')[1]);
    const rows = await selectInDatabase<Record<string, unknown>>(
      app.host,
      'SELECT id, image_path, dispense_date, hospital, patient_name, created_by, confidence FROM prescriptions',
    );
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({
      id,
      dispense_date: todayIso(),
      hospital: '臺大醫院',
      patient_name: '陳小美',
      created_by: pharmacistId,
      confidence: null,
    });
    const imagePath = rows[0]['image_path'] as string;
    expect(imagePath).toMatch(/^[0-9a-f]{32}\.jpg$/);
    expect(existsSync(join(app.host.dataDir, 'images', imagePath))).toBe(true);

    expect(await storeButton(page).count()).toBe(0);
    expect(await form(page).locator('input[name="hospital"]').isDisabled()).toBe(true);
    expect(await tabIcons(page)).toEqual([[icon('pi pi-check-circle status-saved'), '已入庫']]);
    await app.screenshot('intake-review-form-stored');

    await reenterIntake(page);
    await form(page).waitFor();
    expect(await tabIcons(page)).toEqual([[icon('pi pi-check-circle status-saved'), '已入庫']]);
    expect(await form(page).locator('.saved-badge').textContent()).toBe(` 已入庫 #${id}`);
    expect(await form(page).locator('input[name="hospital"]').inputValue()).toBe(' 臺大醫院 ');

    await startNewBatch(page);
    expect(await banner(page).count()).toBe(0);
  });

  it('ignores a second drop while the first is still copied in', async () => {
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const writes = `${app.host.url}ipc/${encodeURIComponent('plugin:fs|write_file')}`;
    const hold = async (route: Route) => {
      await held;
      await route.continue();
    };
    await page.route(writes, hold);
    try {
      await drop(page, [jpeg('first.jpg')]);
      await expect.poll(() => dropZone(page).textContent()).toContain('上傳中…');
      expect(await dropZone(page).locator('.pi-spin.pi-spinner').count()).toBe(1);
      await drop(page, [jpeg('second.jpg')]);
      release();
      await form(page).waitFor();
      expect(await tabs(page).locator('.tab-name').allTextContents()).toEqual(['first.jpg']);
    } finally {
      release();
      await page.unroute(writes, hold);
    }
    await startNewBatch(page);
  });

  it('takes picked files, and keeps edits across image tabs and leaving the intake tab', async () => {
    const picker = dropZone(page).locator('input[type="file"]');
    const buffer = Buffer.from(JPEG, 'base64');
    await picker.setInputFiles([
      { name: 'one.jpg', mimeType: 'image/jpeg', buffer },
      { name: 'two.jpeg', mimeType: 'image/jpeg', buffer },
    ]);
    await form(page).waitFor();
    expect(await tabs(page).locator('.tab-name').allTextContents()).toEqual([
      'one.jpg',
      'two.jpeg',
    ]);
    expect(await intake(page).locator('app-ocr-review-form').count()).toBe(2);

    await form(page).locator('input[name="hospital"]').fill('第一家');
    await showImage(page, 1);
    await form(page).locator('input[name="hospital"]').fill('第二家');
    await showImage(page, 0);
    await expect
      .poll(() => form(page).locator('input[name="hospital"]').inputValue())
      .toBe('第一家');

    await showImage(page, 1);
    await reenterIntake(page);
    await form(page).waitFor();
    // The selected tab and both edits come back with the screen.
    expect(await form(page).locator('input[name="hospital"]').inputValue()).toBe('第二家');
    await showImage(page, 0);
    await expect
      .poll(() => form(page).locator('input[name="hospital"]').inputValue())
      .toBe('第一家');
  });

  it('after a failed store, stores once on the next press and clears the error', async () => {
    // Still the batch of the picked files; the first image's form has its hospital.
    await form(page).locator('input[name="patient_name"]').fill('林先生');
    const before = (await selectInDatabase(app.host, 'SELECT id FROM prescriptions')).length;
    const db = await hostInvoke<string>(app.host, 'plugin:sql|load', { db: 'sqlite:quillmark.db' });
    const rename = (from: string, to: string) =>
      hostInvoke(app.host, 'plugin:sql|execute', {
        db,
        query: `ALTER TABLE ${from} RENAME TO ${to}`,
        values: [],
      });
    await rename('prescriptions', 'prescriptions_away');
    try {
      await storeButton(page).click();
      await expect
        .poll(() => form(page).locator('.error').textContent())
        .toMatch(/^入庫失敗：.*prescriptions/);
      expect(await storeButton(page).isDisabled()).toBe(false);
    } finally {
      await rename('prescriptions_away', 'prescriptions');
    }
    await storeButton(page).click();
    await form(page).locator('.saved-badge').waitFor();
    expect(await form(page).locator('.error').count()).toBe(0);
    const rows = await selectInDatabase<{ hospital: string }>(
      app.host,
      'SELECT hospital FROM prescriptions ORDER BY id',
    );
    expect(rows).toHaveLength(before + 1);
    expect(rows.at(-1)!.hospital).toBe('第一家');
    // The other image is untouched and can still be stored.
    await showImage(page, 1);
    await expect.poll(() => storeButton(page).count()).toBe(1);
    await app.screenshot('intake-batch-view');
  });
});

describe('the intake screen with cloud recognition on and no sign-in', () => {
  let app: AppSession;
  let page: Page;

  beforeAll(async () => {
    app = await openApp();
    page = app.page;
    await startAs(page, '王藥師');
    await showTab(page, '處方箋建檔');
    await dropZone(page).waitFor();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('shows the batch error, 0 of the total and every image pending', async () => {
    await drop(page, [jpeg('a.jpg'), jpeg('b.png'), jpeg('c.webp')]);
    await intake(page).locator('.batch-error').waitFor();
    expect(await intake(page).locator('.batch-error').textContent()).toBe(
      '雲端辨識尚未登入或登入已失效，請至設定登入後再辨識',
    );
    expect((await intake(page).locator('.progress').textContent())?.trim()).toBe('0/3');
    expect(await tabIcons(page)).toEqual(
      Array(3).fill([icon('pi pi-clock status-pending'), '等待中']),
    );
    expect((await activePanel(page).textContent())?.trim()).toBe('等待中…');
    expect(await newBatch(page).count()).toBe(1);
    expect(app.platform.requests).toHaveLength(0);
  });
});
