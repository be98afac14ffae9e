import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openHarness } from './support/harness';
import { useHarnessSession } from './support/harness-session';

/*
 * The field grid in Chromium (harness view e2e/harness/prescription-fields.view.ts): what it
 * shows of a model, and what typing, adding and removing lines write into that very model.
 */

interface Read {
  form: Record<string, unknown>;
  medRows: Record<string, unknown>[];
}

// What the harness view puts on the page.
declare global {
  interface Window {
    prescriptionFields?: {
      load(values: Record<string, unknown> | null): void;
      setDisabled(disabled: boolean): void;
      read(): unknown;
    };
  }
}

const load = (page: Page, values: Record<string, unknown> | null) =>
  page.evaluate((v) => window.prescriptionFields!.load(v), values);
const setDisabled = (page: Page, disabled: boolean) =>
  page.evaluate((d) => window.prescriptionFields!.setDisabled(d), disabled);
const read = (page: Page) => page.evaluate(() => window.prescriptionFields!.read() as Read);
const names = (page: Page) =>
  page
    .locator('.med-line:not(.med-header) input')
    .evaluateAll((inputs) => inputs.map((input) => (input as HTMLInputElement).name));
const confidence = (page: Page) =>
  page.locator('.confidence').evaluateAll((lines) => lines.map((line) => line.textContent));

const line = (name: string, days: number | null = null, total_quantity: string | null = null) => ({
  name,
  chinese_name: null,
  dosage: null,
  frequency: null,
  days,
  total_quantity,
});

describe('the field grid', () => {
  const session = useHarnessSession();

  async function open(values: Record<string, unknown> | null): Promise<Page> {
    const page = session.page();
    await openHarness(page, session.host().url, 'prescription-fields');
    await page.locator('app-prescription-fields').waitFor();
    await load(page, values);
    return page;
  }

  it('shows the eleven cells in table order with red marks on the three required ones', async () => {
    const page = await open(null);
    const cells = page.locator('.fields > label.cell');
    expect(await cells.locator('.caption').allTextContents()).toEqual([
      '調劑日期*',
      '開立日期',
      '醫院名稱*',
      '科別',
      '醫師',
      '處方箋號',
      '病患姓名*',
      '性別',
      '生日',
      '身分證字號',
      '紙本位置',
      '備註',
    ]);
    const mark = page.locator('.required').first();
    expect(await mark.evaluate((m) => getComputedStyle(m).color)).toBe('rgb(239, 68, 68)');
    // Two cells a row: 紙本位置 alone on the last row, in the first column.
    const boxes = await cells.evaluateAll((all) => all.map((c) => c.getBoundingClientRect().x));
    expect(boxes[0]).toBe(boxes[10]);
    expect(boxes[1]).toBeGreaterThan(boxes[0]);
    for (const key of ['dispense_date', 'issue_date', 'patient_birth_date']) {
      await expect
        .poll(() => page.locator(`app-roc-date-input input[name="${key}"]`).count())
        .toBe(1);
    }
    expect(
      await page
        .locator('input.text-input')
        .evaluateAll((i) => i.map((e) => (e as HTMLInputElement).name)),
    ).toEqual([
      'hospital',
      'department',
      'doctor',
      'prescription_no',
      'patient_name',
      'patient_gender',
      'patient_id_number',
      'paper_location',
    ]);
    // No lines: the caption and the add button, no header.
    expect(await page.locator('.med-header').count()).toBe(0);
    expect(await page.getByRole('button', { name: '新增藥品' }).count()).toBe(1);
    expect(await confidence(page)).toEqual([]);
  });

  it("gives its plain text inputs and note the look of the kit's own inputs", async () => {
    const page = await open({ medications: [line('A')] });
    const look = (selector: string) =>
      page
        .locator(selector)
        .first()
        .evaluate((e) => {
          const s = getComputedStyle(e);
          return [
            s.borderTopColor,
            s.borderTopWidth,
            s.borderTopLeftRadius,
            s.paddingLeft,
            s.color,
            s.fontSize,
          ];
        });
    // The date picker's input carries the kit's directive; the grid's own controls only its classes.
    const kit = await look('input[name="dispense_date"]');
    expect(kit[1]).not.toBe('0px');
    for (const selector of [
      'input[name="hospital"]',
      'input[name="med_name_0"]',
      'textarea[name="note"]',
    ]) {
      expect([selector, await look(selector)]).toEqual([selector, kit]);
    }
    // As wide as their cells.
    for (const selector of [
      'input[name="hospital"]',
      'textarea[name="note"]',
      'input[name="med_days_0"]',
    ]) {
      const [own, cell] = await page
        .locator(selector)
        .evaluate((e) => [
          e.getBoundingClientRect().width,
          e.closest('.cell, .med-line > *, .med-line')!.getBoundingClientRect().width,
        ]);
      expect(Math.abs(own - cell)).toBeLessThan(1);
    }
  });

  it('writes typing into the model, dates as local days, and Enter reloads nothing', async () => {
    const page = await open(null);
    await page.evaluate(() => ((window as unknown as { marker: number }).marker = 1));
    await page.locator('input[name="hospital"]').fill('臺大醫院');
    await page.locator('input[name="dispense_date"]').pressSequentially('113-02-29');
    await page.locator('textarea[name="note"]').fill('冷藏');
    await page.locator('input[name="hospital"]').press('Enter');
    await expect
      .poll(async () => (await read(page)).form)
      .toMatchObject({ hospital: '臺大醫院', note: '冷藏', dispense_date: '2024-02-29' });
    expect(await page.evaluate(() => (window as unknown as { marker?: number }).marker)).toBe(1);
  });

  it('adds, edits and removes lines, renaming the inputs behind a removed one', async () => {
    const page = await open(null);
    await page.getByRole('button', { name: '新增藥品' }).click();
    await expect.poll(() => page.locator('.med-header span').allTextContents()).toEqual([
      '藥品名稱',
      '中文名',
      '劑量',
      '頻率',
      '天數',
      '總量',
      '',
    ]);
    await expect.poll(() => names(page)).toEqual([
      'med_name_0',
      'med_chinese_name_0',
      'med_dosage_0',
      'med_frequency_0',
      'med_days_0',
      'med_total_quantity_0',
    ]);
    expect((await read(page)).medRows).toEqual([
      {
        name: null,
        chinese_name: null,
        dosage: null,
        frequency: null,
        days: null,
        total_quantity: null,
      },
    ]);

    await load(page, { medications: [line('A', 1, '1'), line('B', 2, '2'), line('C', 3, '3')] });
    await page.locator('.med-line:not(.med-header)').first().getByRole('button').click();
    const after = await read(page);
    expect(after.medRows.map((r) => [r['name'], r['days'], r['total_quantity']])).toEqual([
      ['B', 2, 2],
      ['C', 3, 3],
    ]);
    await expect
      .poll(async () => (await names(page)).filter((n) => n.startsWith('med_name_')))
      .toEqual(['med_name_0', 'med_name_1']);
    await expect.poll(() => page.locator('input[name="med_name_0"]').inputValue()).toBe('B');
    expect(await page.locator('input[name="med_name_1"]').inputValue()).toBe('C');

    await page.locator('input[name="med_dosage_1"]').fill('500mg');
    expect((await read(page)).medRows[1]['dosage']).toBe('500mg');
  });

  it('takes whole, non-negative days and quantities of up to three decimals, without grouping', async () => {
    const page = await open({ medications: [line('A')] });
    const days = page.locator('input[name="med_days_0"]');
    const total = page.locator('input[name="med_total_quantity_0"]');
    // The kit's number input handles each key on its own; a key sent while it is still busy
    // with the focus can land on a caret it has not placed yet, so each field is focused first.
    for (const [input, typed] of [
      [days, '-12.5'],
      [total, '-1234.56789'],
    ] as const) {
      await input.focus();
      await expect.poll(() => input.evaluate((i) => i === document.activeElement)).toBe(true);
      await input.pressSequentially(typed, { delay: 30 });
    }
    await page.locator('input[name="hospital"]').click();
    await expect.poll(() => days.inputValue()).toBe('125');
    await expect.poll(() => total.inputValue()).toBe('-1234.567');
    expect((await read(page)).medRows[0]).toMatchObject({ days: 125, total_quantity: -1234.567 });

    await load(page, { medications: [line('A', 1000, '2'), line('B', 0, '1.5')] });
    await expect.poll(() => page.locator('input[name="med_days_0"]').inputValue()).toBe('1000');
    expect(await page.locator('input[name="med_total_quantity_0"]').inputValue()).toBe('2');
    expect(await page.locator('input[name="med_total_quantity_1"]').inputValue()).toBe('1.5');
  });

  it('when disabled, shows every value, takes no typing and offers no buttons', async () => {
    const page = await open({
      hospital: '臺大醫院',
      dispense_date: '2024-03-01',
      note: '冷藏',
      medications: [line('A', 3, '9')],
    });
    await setDisabled(page, true);
    await expect.poll(() => page.locator('.med-line:not(.med-header) button').count()).toBe(0);
    await expect.poll(() => page.getByRole('button', { name: '新增藥品' }).count()).toBe(0);
    const controls = page.locator('.fields input:not([type="hidden"]), .fields textarea');
    // The form bindings pass a disabled state and a value on a moment after the render.
    const states = () =>
      controls.evaluateAll((all) =>
        all.map((c) => [(c as HTMLInputElement).name, (c as HTMLInputElement).disabled]),
      );
    await expect.poll(async () => (await states()).filter(([, disabled]) => !disabled)).toEqual([]);
    expect((await states()).length).toBe(11 + 6 + 1);
    await expect.poll(() => page.locator('input[name="hospital"]').inputValue()).toBe('臺大醫院');
    await expect
      .poll(() => page.locator('input[name="dispense_date"]').inputValue())
      .toBe('113-03-01');
    await expect.poll(() => page.locator('input[name="med_days_0"]').inputValue()).toBe('3');

    await setDisabled(page, false);
    await expect.poll(() => page.getByRole('button', { name: '新增藥品' }).count()).toBe(1);
    expect((await read(page)).form['hospital']).toBe('臺大醫院');
  });

  it.each<[number | null, string[]]>([
    [0, ['辨識信心：0%']],
    [0.875, ['辨識信心：88%']],
    [0.873, ['辨識信心：87%']],
    [null, []],
  ])('shows a confidence of %j as %j', async (value, expected) => {
    const page = await open({ confidence: value });
    await expect.poll(() => confidence(page)).toEqual(expected);
  });
});
