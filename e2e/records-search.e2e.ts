import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { PrescriptionInput, PrescriptionRow, User } from '../ui/data/models';
import { openApp, pageErrors, selectInDatabase, type AppSession } from './support/app';
import {
  answerSaveDialogs,
  button,
  cartNotice,
  cartPanel,
  detailDialog,
  openSeeder,
  rangeText,
  readZip,
  resultRows,
  rowTexts,
  runSearch,
  search,
  afterLoad,
  type Seeder,
} from './support/records';
import { confirmDialog, dialogReady, startAs } from './support/screens';
import { writeImageFile } from './support/test-images';
import { isWindowHost } from './support/window-host';

/*
 * The search tab, its paging and the export list in the whole application, over records stored
 * by the interface's own repository: what is found, added and exported must be what is stored.
 */

const JPEG = Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 0x4a, 0x46, 0x49, 0x46, 0, 1]);

function record(values: PrescriptionInput): PrescriptionInput {
  return { dispense_date: '2025-03-04', hospital: '杏林醫院', patient_name: '王小明', ...values };
}

function day(n: number): string {
  const date = new Date(Date.UTC(2024, 0, 1 + n));
  return date.toISOString().slice(0, 10);
}

// Each test drives many queries and dialogs; the guard is against hangs, not a measure.
const SLOW = 180_000;

describe('the search screen and the export list', () => {
  let app: AppSession;
  let page: Page;
  let seeder: Seeder;
  let creator: User;

  async function stored(inputs: PrescriptionInput[]): Promise<PrescriptionRow[]> {
    for (const input of inputs) {
      if (input.image_path) {
        writeImageFile(app.host.dataDir, input.image_path, JPEG);
      }
    }
    return seeder.create(creator, inputs);
  }

  async function confirm(answer: '確認' | '取消' | string): Promise<void> {
    const dialog = confirmDialog(page);
    await dialogReady(page, dialog);
    await button(dialog, answer).click();
    await dialog.waitFor({ state: 'detached' });
  }

  beforeAll(async () => {
    app = await openApp({ viewport: { width: 1400, height: 900 } });
    page = app.page;
    await startAs(page, '王藥師'); // id 1
    const seedPage = await app.browser.newPage();
    seeder = await openSeeder(seedPage, app.host);
    creator = await seeder.addUser('李藥師');
  });
  afterAll(async () => {
    expect(app && pageErrors(app)).toEqual([]);
    await app?.close();
  }, SLOW);

  it(
    'queries nothing on opening: no rows, " 共 0 筆 ", the empty hint of the list',
    async () => {
      await search(page).waitFor();
      expect(await search(page).locator('td.empty').textContent()).toBe('無符合資料');
      expect(await rangeText(page)).toBe(' 共 0 筆 ');
      expect(await cartPanel(page).locator('.cart-title').textContent()).toBe('待匯出區（0）');
      expect(await cartPanel(page).locator('.hint').textContent()).toBe(
        '先以上方條件查詢，再逐筆「加入」要抽查的處方箋。',
      );
      const placeholders = await search(page)
        .locator('input[type="text"][placeholder]')
        .evaluateAll((inputs) => inputs.map((i) => (i as HTMLInputElement).placeholder));
      expect(placeholders).toContain('部分符合');
    },
    SLOW,
  );

  it(
    'pages 41 matches by 20, and deleting the only record of page 3 shows page 2',
    async () => {
      const rows = await stored(
        Array.from({ length: 41 }, (_, i) =>
          record({ hospital: '分頁醫院', dispense_date: day(i), patient_name: `病患${i}` }),
        ),
      );
      await runSearch(page, { hospital: '分頁醫院' });
      expect(await rangeText(page)).toBe(' 第 1\u201320 筆，共 41 筆 ');
      expect(await resultRows(page).count()).toBe(20);
      // newest dispensing date first; "—" for what a row lacks; the creator's name
      expect((await rowTexts(page))[0]).toEqual([
        '113-02-10',
        expect.stringMatching(/^1\d\d-\d\d-\d\d$/),
        '分頁醫院',
        '病患40',
        '—',
        '李藥師',
        '加入',
      ]);
      const prev = button(search(page).locator('.pager'), '上一頁');
      const next = button(search(page).locator('.pager'), '下一頁');
      expect(await prev.isDisabled()).toBe(true);
      await afterLoad(page, () => next.click());
      expect(await rangeText(page)).toBe(' 第 21\u201340 筆，共 41 筆 ');
      await afterLoad(page, () => next.click());
      expect(await rangeText(page)).toBe(' 第 41\u201341 筆，共 41 筆 ');
      expect(await next.isDisabled()).toBe(true);
      expect(await rowTexts(page)).toEqual([
        ['113-01-01', expect.any(String), '分頁醫院', '病患0', '—', '李藥師', '加入'],
      ]);

      // Delete the one row of page 3; "取消" first leaves it.
      await resultRows(page).first().locator('td').first().click();
      const dialog = detailDialog(page);
      await dialogReady(page, dialog);
      expect(await dialog.locator('.p-dialog-title').textContent()).toBe(`處方箋 #${rows[0].id}`);
      await button(dialog, '刪除').click();
      await dialogReady(page, confirmDialog(page));
      expect(await confirmDialog(page).locator('.p-confirmdialog-message').textContent()).toBe(
        `確定刪除處方箋 #${rows[0].id}？此操作為軟刪除。`,
      );
      await confirm('取消');
      expect(await dialog.isVisible()).toBe(true);
      const [kept] = await selectInDatabase<{ deleted_at: string | null }>(
        app.host,
        `SELECT deleted_at FROM prescriptions WHERE id = ${rows[0].id}`,
      );
      expect(kept.deleted_at).toBeNull();

      await button(dialog, '刪除').click();
      // The page is read again, found empty, and the one before it read.
      await afterLoad(page, () => confirm('刪除'));
      await dialog.waitFor({ state: 'hidden' });
      await expect.poll(() => rangeText(page)).toBe(' 第 21\u201340 筆，共 40 筆 ');
      expect(await next.isDisabled()).toBe(true);
      const [gone] = await selectInDatabase<{ deleted_at: string | null; deleted_by: number }>(
        app.host,
        `SELECT deleted_at, deleted_by FROM prescriptions WHERE id = ${rows[0].id}`,
      );
      expect(gone.deleted_at).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
      expect(gone.deleted_by).toBe(1);
    },
    SLOW,
  );

  it(
    'trims the text filters; a filter of spaces filters nothing',
    async () => {
      await stored([record({ hospital: '臺大醫院', patient_name: '張三' })]);
      const [{ c: all }] = await selectInDatabase<{ c: number }>(
        app.host,
        'SELECT count(*) AS c FROM prescriptions WHERE deleted_at IS NULL',
      );
      await runSearch(page, { hospital: '  \u3000 ' });
      expect(await rangeText(page)).toBe(` 第 1\u201320 筆，共 ${all} 筆 `);
      await runSearch(page, { hospital: '  臺大 ', patient: '\u3000張三 ' });
      expect(await rangeText(page)).toBe(' 第 1\u20131 筆，共 1 筆 ');
    },
    SLOW,
  );

  it(
    'keeps both ends of the date ranges',
    async () => {
      await stored(
        ['2025-03-03', '2025-03-04', '2025-03-05', '2025-03-06'].map((d) =>
          record({ hospital: '邊界醫院', dispense_date: d }),
        ),
      );
      await runSearch(page, {
        hospital: '邊界醫院',
        dates: { dispense_from: '114-03-04', dispense_to: '114-03-05' },
      });
      expect((await rowTexts(page)).map((r) => r[0])).toEqual(['114-03-05', '114-03-04']);

      const [{ today }] = await selectInDatabase<{ today: string }>(
        app.host,
        "SELECT date('now', 'localtime') AS today",
      );
      const roc = `${Number(today.slice(0, 4)) - 1911}${today.slice(4)}`;
      await runSearch(page, {
        hospital: '邊界醫院',
        dates: { created_from: roc, created_to: roc },
      });
      expect(await resultRows(page).count()).toBe(4);
      await runSearch(page, { hospital: '邊界醫院', dates: { created_to: '100-01-01' } });
      expect(await rangeText(page)).toBe(' 共 0 筆 ');
    },
    SLOW,
  );

  it(
    'refuses additions by patient name, image and id, without opening the record',
    async () => {
      await stored([
        record({ hospital: '加入醫院', patient_name: '\u3000 ', image_path: 'noname.jpg' }),
        record({ hospital: '加入醫院', patient_name: '沒圖', image_path: 'never-written.jpg' }),
        record({ hospital: '加入醫院', patient_name: '有圖', image_path: 'present.jpg' }),
      ]);
      rmSync(join(app.host.dataDir, 'images', 'never-written.jpg'));
      await runSearch(page, { hospital: '加入醫院' });
      const add = (patient: string) =>
        button(resultRows(page).filter({ hasText: patient }), '加入');

      await button(resultRows(page).nth(2), '加入').click();
      await expect
        .poll(() => cartNotice(page).textContent())
        .toBe('無法加入：缺病患姓名，請先按編輯補上病患姓名');
      expect(await cartNotice(page).getAttribute('class')).toContain('notice-warn');
      await add('沒圖').click();
      await expect.poll(() => cartNotice(page).textContent()).toBe('無法加入：原始圖檔遺失');

      await add('有圖').click();
      await expect.poll(() => cartNotice(page).textContent()).toBe('已加入待匯出區：有圖');
      expect(await cartNotice(page).getAttribute('class')).toContain('notice-ok');
      const added = resultRows(page).filter({ hasText: '有圖' });
      expect(await button(added, '已加入').isDisabled()).toBe(true);
      expect(await cartPanel(page).locator('.cart-title').textContent()).toBe('待匯出區（1）');
      expect(await detailDialog(page).isVisible()).toBe(false);

      // Searching again gives new row objects: still the same record by id.
      await runSearch(page, { hospital: '加入醫院' });
      expect(await button(resultRows(page).filter({ hasText: '有圖' }), '已加入').count()).toBe(1);
      await cartPanel(page).locator('.cart-row button').click();
      await expect.poll(() => cartNotice(page).count()).toBe(0);
      expect(await cartPanel(page).locator('.cart-title').textContent()).toBe('待匯出區（0）');

      // A hurried double press: the second press, if it reaches the button, finds the record in.
      await add('有圖').dblclick();
      await expect
        .poll(() => cartNotice(page).textContent())
        .toMatch(/^(已加入待匯出區：有圖|無法加入：已在待匯出區)$/);
      expect(await cartPanel(page).locator('.cart-row').count()).toBe(1);
      await cartPanel(page).locator('.cart-row button').click();
    },
    SLOW,
  );

  it(
    'exports what was added, even after an edit; cancel; a lost image; clearing',
    async () => {
      await stored([
        record({ hospital: '匯出醫院', patient_name: '陳大文', image_path: 'one.jpg' }),
        record({
          hospital: '匯出醫院',
          patient_name: '林美',
          dispense_date: '2025-03-05',
          image_path: 'two.PNG',
        }),
      ]);
      await runSearch(page, { hospital: '匯出醫院' });
      for (const patient of ['陳大文', '林美']) {
        await button(resultRows(page).filter({ hasText: patient }), '加入').click();
        await expect.poll(() => cartNotice(page).textContent()).toBe(`已加入待匯出區：${patient}`);
      }
      expect(
        await cartPanel(page)
          .locator('.cart-row .cart-text')
          .evaluateAll((rows) => rows.map((r) => r.textContent!.trim())),
      ).toEqual(['114-03-04\u3000陳大文（匯出醫院）', '114-03-05\u3000林美（匯出醫院）']);

      // Correct the first record's patient name after adding it.
      await resultRows(page).filter({ hasText: '陳大文' }).locator('td').nth(3).click();
      const dialog = detailDialog(page);
      await dialogReady(page, dialog);
      await button(dialog, '修改').click();
      await dialog.locator('input[name="patient_name"]').fill('陳大華');
      await button(dialog, '儲存').click();
      await expect.poll(() => button(dialog, '修改').count()).toBe(1);
      await button(dialog, '關閉').click();
      await dialog.waitFor({ state: 'hidden' });
      await expect.poll(() => resultRows(page).filter({ hasText: '陳大華' }).count()).toBe(1);
      await app.screenshot('records-search-results');

      const dest = join(app.host.root, 'audit.zip');
      await answerSaveDialogs(app.host, [dest]);
      await button(cartPanel(page), '匯出 zip').click();
      await expect.poll(() => cartNotice(page).textContent()).toBe('已匯出 2 張處方箋');
      const zip = readZip(dest);
      expect(zip.names).toEqual(['1140304陳大文.jpg', '1140305林美.png', '處方箋清單.csv']);
      expect(zip.texts['處方箋清單.csv']).toBe(
        '\ufeff檔名,調劑日期,醫院名稱,病患姓名\r\n' +
          '1140304陳大文.jpg,1140304,匯出醫院,陳大文\r\n' +
          '1140305林美.png,1140305,匯出醫院,林美\r\n',
      );
      const requests = (await app.window()).save_requests;
      const asked = {
        title: '匯出抽查處方箋',
        defaultPath: '抽查處方箋.zip',
        filters: [{ name: 'ZIP', extensions: ['zip'] }],
      };
      // Of the real window's dialog only its title is read, from the display.
      expect(requests.at(-1)).toEqual(isWindowHost(app.host) ? { title: asked.title } : asked);
      expect(await cartPanel(page).locator('.cart-row').count()).toBe(2);
      await app.screenshot('records-export-panel');

      // A cancelled dialog: no notice, no file, the list as it was.
      const cancelled = join(app.host.root, 'cancelled.zip');
      await answerSaveDialogs(app.host, [null]);
      await button(cartPanel(page), '匯出 zip').click();
      await expect.poll(() => cartNotice(page).count()).toBe(0);
      await expect.poll(() => button(cartPanel(page), '匯出 zip').isEnabled()).toBe(true);
      expect(existsSync(cancelled)).toBe(false);

      // An image gone from disk after adding.
      rmSync(join(app.host.dataDir, 'images', 'two.PNG'));
      await answerSaveDialogs(app.host, [join(app.host.root, 'lost.zip')]);
      await button(cartPanel(page), '匯出 zip').click();
      await expect
        .poll(() => cartNotice(page).textContent())
        .toBe('匯出失敗：原始圖檔遺失，請重新確認後再匯出');
      expect(await cartNotice(page).getAttribute('class')).toContain('notice-error');
      expect(await cartPanel(page).locator('.cart-row').count()).toBe(2);

      // "清空" asks first; no keeps the list.
      await button(cartPanel(page), '清空').click();
      await dialogReady(page, confirmDialog(page));
      expect(await confirmDialog(page).locator('.p-confirmdialog-message').textContent()).toBe(
        '確定清空待匯出區的 2 筆？',
      );
      await confirm('取消');
      expect(await cartPanel(page).locator('.cart-row').count()).toBe(2);
      await button(cartPanel(page), '清空').click();
      await confirm('清空');
      await expect
        .poll(() => cartPanel(page).locator('.cart-title').textContent())
        .toBe('待匯出區（0）');
      expect(await cartNotice(page).count()).toBe(0);
      expect(await button(cartPanel(page), '匯出 zip').isDisabled()).toBe(true);
    },
    SLOW,
  );
});
