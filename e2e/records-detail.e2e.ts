import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { PrescriptionRow, User } from '../ui/data/models';
import { openApp, pageErrors, selectInDatabase, type AppSession } from './support/app';
import { openHarness } from './support/harness';
import { useHarnessSession } from './support/harness-session';
import {
  afterLoad,
  button,
  detailDialog,
  openSeeder,
  resultRows,
  rowTexts,
  runSearch,
  type Seeder,
} from './support/records';
import { dialogReady, startAs } from './support/screens';
import { drawImage } from './support/test-images';

/* The record detail dialog over stored records: view, edit with its checks, cancel and save. */

const SLOW = 180_000;

// What the harness view (e2e/harness/detail-dialog.view.ts) puts on the page.
declare global {
  interface Window {
    detailDialogView?: { show(row: PrescriptionRow): void };
  }
}

describe('the record detail dialog in the application', () => {
  let app: AppSession;
  let page: Page;
  let seeder: Seeder;
  let creator: User;
  let record: PrescriptionRow;

  const dialog = () => detailDialog(page);
  const field = (name: string) => dialog().locator(`input[name="${name}"]`);
  const missingHint = () => dialog().locator('.missing');

  async function open(patient: string): Promise<void> {
    await runSearch(page, { hospital: '詳情醫院' });
    await resultRows(page).filter({ hasText: patient }).locator('td').first().click();
    await dialogReady(page, dialog());
  }

  beforeAll(async () => {
    app = await openApp({ viewport: { width: 1600, height: 1000 } });
    page = app.page;
    await startAs(page, '王藥師'); // id 1
    seeder = await openSeeder(await app.browser.newPage(), app.host);
    creator = await seeder.addUser('陳藥師');
    drawImage(app.host.dataDir, 'c.jpg', ['-size', '40x60', 'xc:red']);
    [record] = await seeder.create(creator, [
      {
        dispense_date: '2025-03-04',
        hospital: '詳情醫院',
        patient_name: '黃小華',
        doctor: '林醫師',
        image_path: 'a\\b\\c.jpg',
      },
    ]);
    await seeder.addUser('備用藥師'); // the seeder's next identity, so 陳藥師 can be deactivated
    const [spare] = await selectInDatabase<User>(
      app.host,
      "SELECT * FROM users WHERE name = '備用藥師'",
    );
    await seeder.create(spare, []);
    await seeder.deactivateUser(creator.id);
  }, SLOW);
  afterAll(async () => {
    expect(app && pageErrors(app)).toEqual([]);
    await app?.close();
  });

  it(
    'shows the image by its last path segment and a deactivated creator by name',
    async () => {
      await open('黃小華');
      expect((await rowTexts(page))[0][5]).toBe('陳藥師');
      expect(await dialog().locator('.p-dialog-title').textContent()).toBe(`處方箋 #${record.id}`);
      const src = await dialog().locator('app-image-viewer img').getAttribute('src');
      expect(src).toMatch(new RegExp(`${encodeURIComponent('/images/c.jpg')}$`));
      expect(await dialog().locator('.meta').textContent()).toMatch(
        /^ 入庫：陳藥師 1\d\d-\d\d-\d\d \d\d:\d\d／ 最後修改：陳藥師 1\d\d-\d\d-\d\d \d\d:\d\d $/,
      );
      expect(await field('patient_name').isDisabled()).toBe(true);
    },
    SLOW,
  );

  it(
    'names the empty required fields, and "取消" restores every field',
    async () => {
      await button(dialog(), '修改').click();
      await field('patient_name').fill('  ');
      await expect.poll(() => missingHint().textContent()).toBe('需填：病患姓名');
      expect(await button(dialog(), '儲存').isDisabled()).toBe(true);
      await field('hospital').fill('');
      await field('doctor').fill('別的醫師');
      await dialog().locator('app-roc-date-input input').first().fill('');
      await expect
        .poll(() => missingHint().textContent())
        .toBe('需填：調劑日期、醫院名稱、病患姓名');

      await button(dialog(), '取消').click();
      await expect.poll(() => missingHint().count()).toBe(0);
      expect(await field('patient_name').inputValue()).toBe('黃小華');
      expect(await field('hospital').inputValue()).toBe('詳情醫院');
      expect(await field('doctor').inputValue()).toBe('林醫師');
      expect(await dialog().locator('app-roc-date-input input').first().inputValue()).toBe(
        '114-03-04',
      );
    },
    SLOW,
  );

  it(
    'shows the record as stored when reopened after closing in edit mode',
    async () => {
      await button(dialog(), '修改').click();
      await field('doctor').fill('未存的醫師');
      await dialog().locator('.p-dialog-close-button').click();
      await dialog().waitFor({ state: 'hidden' });
      await resultRows(page).filter({ hasText: '黃小華' }).locator('td').first().click();
      await dialogReady(page, dialog());
      expect(await field('doctor').inputValue()).toBe('林醫師');
      expect(await field('doctor').isDisabled()).toBe(true);
    },
    SLOW,
  );

  it(
    'saves the edits with the editor and the time, and the page is read again',
    async () => {
      await button(dialog(), '修改').click();
      await field('hospital').fill(' 詳情醫院總院 ');
      await app.screenshot('records-detail-editing');
      await afterLoad(page, () => button(dialog(), '儲存').click());
      await expect.poll(() => button(dialog(), '修改').count()).toBe(1);
      expect(await field('hospital').inputValue()).toBe('詳情醫院總院');
      expect((await rowTexts(page))[0][2]).toBe('詳情醫院總院');
      const [stored] = await selectInDatabase<{
        hospital: string;
        image_path: string;
        updated_by: number;
        updated_at: string;
        created_at: string;
      }>(
        app.host,
        `SELECT hospital, image_path, updated_by, updated_at, created_at FROM prescriptions WHERE id = ${record.id}`,
      );
      expect(stored).toMatchObject({
        hospital: '詳情醫院總院',
        image_path: 'a\\b\\c.jpg',
        updated_by: 1,
      });
      expect(stored.updated_at >= stored.created_at).toBe(true);
      expect(await dialog().locator('.meta').textContent()).toContain('／ 最後修改：王藥師 ');
      await button(dialog(), '關閉').click();
      await dialog().waitFor({ state: 'hidden' });
    },
    SLOW,
  );
});

describe('the record detail dialog on its own, at UTC+8', () => {
  const session = useHarnessSession();

  it('shows stored UTC times as local ROC dates across midnight, and "無影像"', async () => {
    const page = session.page();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setTimezoneOverride', { timezoneId: 'Asia/Taipei' });
    await openHarness(page, session.host().url, 'detail-dialog');
    await page.waitForFunction(() => window.detailDialogView !== undefined);
    const row = {
      id: 12,
      dispense_date: '2025-03-04',
      hospital: '杏林醫院',
      patient_name: '王小明',
      image_path: null,
      created_at: '2025-03-04 20:00:00',
      updated_at: '2025-03-04 10:22:05',
      created_by_name: '王小明',
      updated_by_name: null,
      medications: null,
    } as unknown as PrescriptionRow;
    await page.evaluate((r) => window.detailDialogView!.show(r), row);
    const dialog = page.locator('.p-dialog.detail-dialog');
    await dialog.waitFor();
    await expect
      .poll(() => dialog.locator('.meta').textContent())
      .toBe(' 入庫：王小明 114-03-05 04:00／ 最後修改：— 114-03-04 18:22 ');
    expect(await dialog.locator('.no-image').textContent()).toBe('無影像');
    expect(await dialog.locator('.p-dialog-title').textContent()).toBe('處方箋 #12');
  });
});
