import { execFileSync } from 'node:child_process';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openApp, selectInDatabase, storeValue, type AppSession } from './support/app';
import {
  makeToken,
  ok,
  RECOGNIZE_PATH,
  SAMPLE_RECOGNITION,
  TEAMS_PATH,
} from './support/fake-platform';
import { mainArea, startAs, tab } from './support/screens';

/*
 * A batch recognised by the platform (the fake platform server), in the whole interface: the
 * draft fills the form, its warnings stand above the fields, and a failed image shows why.
 */

const JPEG = execFileSync('convert', ['-size', '60x80', 'xc:#cc6633', 'jpg:-']);

const intake = (page: Page): Locator => mainArea(page).locator('app-prescription-intake');
const activePanel = (page: Page): Locator =>
  intake(page).locator('p-tabpanel[data-p-active="true"]');
const form = (page: Page): Locator => activePanel(page).locator('app-ocr-review-form');

describe('the intake screen with a recognised batch', () => {
  let app: AppSession;
  let page: Page;

  beforeAll(async () => {
    app = await openApp({
      seed: (host) =>
        storeValue(
          host,
          'auth.json',
          'auth_token',
          makeToken({ exp: Date.now() / 1000 + 30 * 86400 }),
        ),
      viewport: { width: 1400, height: 900 },
    });
    page = app.page;
    app.platform.answer(TEAMS_PATH, () => ok({ teams: [{ team_id: 5 }] }));
    let n = 0;
    app.platform.answer(RECOGNIZE_PATH, () =>
      n++ === 0
        ? ok([
            {
              ...SAMPLE_RECOGNITION,
              confidence: 0.5,
              common: { ...SAMPLE_RECOGNITION.common, issue_date: '113/03/01' },
            },
          ])
        : { status: 500, body: 'down' },
    );
    await startAs(page, '王藥師');
    await tab(page, '處方箋建檔').click();
    await intake(page).locator('.drop-zone').waitFor();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('fills the form from the draft, shows its warnings in order and stores with its confidence', async () => {
    await intake(page)
      .locator('.drop-zone input[type="file"]')
      .setInputFiles([
        { name: 'a.jpg', mimeType: 'image/jpeg', buffer: JPEG },
        { name: 'b.jpg', mimeType: 'image/jpeg', buffer: JPEG },
      ]);
    await intake(page).getByRole('button', { name: '開始新批次' }).waitFor();
    expect((await intake(page).locator('.progress').textContent())?.trim()).toBe('2/2');
    expect(await intake(page).locator('.batch-error').count()).toBe(0);

    const warnings = [
      '辨識信心偏低（50%），建議重新拍攝或仔細核對',
      '「開立日期」的辨識結果不是有效日期，已略過',
    ];
    const shown = () => form(page).locator('.warning').allTextContents();
    expect((await shown()).map((w) => w.trim())).toEqual(warnings);
    expect(await form(page).locator('input[name="hospital"]').inputValue()).toBe('臺大醫院');
    expect(await form(page).locator('input[name="issue_date"]').inputValue()).toBe('');
    expect(await form(page).locator('input[name="med_name_0"]').inputValue()).toBe('Panadol');
    expect(await form(page).locator('.confidence').textContent()).toBe('辨識信心：50%');
    const store = form(page).getByRole('button', { name: '入庫' });
    expect(await store.isDisabled()).toBe(false);
    await store.click();
    await form(page).locator('.saved-badge').waitFor();
    expect((await shown()).map((w) => w.trim())).toEqual(warnings);
    const [row] = await selectInDatabase<Record<string, unknown>>(
      app.host,
      'SELECT confidence, hospital, issue_date, medications FROM prescriptions',
    );
    expect(row).toMatchObject({ confidence: 0.5, hospital: '臺大醫院', issue_date: null });
    expect(JSON.parse(row['medications'] as string)[0]).toMatchObject({ name: 'Panadol', days: 3 });

    await intake(page).locator('p-tab').nth(1).click();
    await expect
      .poll(async () => (await activePanel(page).textContent())?.trim())
      .toBe('辨識失敗：伺服器回應異常（500）');
    expect(await activePanel(page).locator('app-ocr-review-form').count()).toBe(0);
    const sent = app.platform.requests.filter((r) => r.path === RECOGNIZE_PATH);
    expect(
      sent.map((r) => r.parts?.find((p) => p.name === 'data[team_id]')?.data.toString()),
    ).toEqual(['5', '5']);
  });
});
