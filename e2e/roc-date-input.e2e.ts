import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { launchChromium, type Chromium } from './support/browser';
import { startDevhost, type Devhost } from './support/devhost';
import { openHarness } from './support/harness';
import { useHarnessSession } from './support/harness-session';

/*
 * The ROC date input as the kit's real date picker runs it in Chromium: typed text, leaving
 * the field, the calendar panel with its header and year view, by pointer and by keyboard.
 * The page runs in zones far from UTC, where a date handled as an instant would move.
 */
const ZONES = ['Pacific/Kiritimati', 'America/Los_Angeles'];

describe.each(ZONES)('the ROC date input in %s', (zone) => {
  let host: Devhost;
  let browser: Chromium;
  let page: Page;
  let input: Locator;
  let held: Locator;
  let panel: Locator;

  beforeAll(async () => {
    host = await startDevhost();
    browser = await launchChromium();
    page = await browser.newPage();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setTimezoneOverride', { timezoneId: zone });
    await openHarness(page, host.url, 'roc-date-input');
    input = page.locator('#roc-date');
    held = page.locator('#held');
    panel = page.locator('.p-datepicker-panel');
    await input.waitFor();
    expect(await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone)).toBe(zone);
  });

  afterAll(async () => {
    await browser?.close();
    await host?.stop();
  });

  async function setFromOutside(text: string | null): Promise<void> {
    await page.evaluate(
      (t) =>
        (window as unknown as { rocDateInput: { set(t: string | null): void } }).rocDateInput.set(
          t,
        ),
      text,
    );
  }

  async function leave(): Promise<void> {
    await page.locator('#outside').click();
    await expect.poll(() => panel.count()).toBe(0);
  }

  beforeEach(async () => {
    await leave();
    await setFromOutside(null);
    await expect.poll(() => held.textContent()).toBe('none');
    await expect.poll(() => input.inputValue()).toBe('');
  });

  it.each([
    ['113-01-05', '2024-01-05', '113-01-05'],
    ['0113-1-5', '2024-01-05', '113-01-05'],
    ['1-12-31', '1912-12-31', '1-12-31'],
    ['0-1-1', '1911-01-01', '1911-01-01'],
    ['2024-1-5', '2024-01-05', '113-01-05'],
    ['1911-10-10', '1911-10-10', '1911-10-10'],
    ['1910-01-01', '3821-01-01', '1910-01-01'],
    [' 113-02-29\u3000', '2024-02-29', '113-02-29'],
    ['113/01/05', null, ''],
    ['113-13-01', null, ''],
    ['113-02-30', null, ''],
    ['民國113-01-05', null, ''],
    ['19110-01-01', null, ''],
  ])('typing %j holds %s and shows %j after leaving', async (typed, day, shown) => {
    await input.click();
    await input.pressSequentially(typed);
    // While typing the text stays as typed; the held date follows it.
    expect(await input.inputValue()).toBe(typed);
    await expect.poll(() => held.textContent()).toBe(day ? `${day} 00:00` : 'none');
    await leave();
    await expect.poll(() => input.inputValue()).toBe(shown);
    expect(await held.textContent()).toBe(day ? `${day} 00:00` : 'none');
  });

  it('holds no date once the text is emptied', async () => {
    await setFromOutside('2024-01-05');
    await expect.poll(() => input.inputValue()).toBe('113-01-05');
    await input.click();
    await input.press('End');
    for (let i = 0; i < '113-01-05'.length; i++) {
      await input.press('Backspace');
    }
    await expect.poll(() => held.textContent()).toBe('none');
    await leave();
    await expect.poll(() => input.inputValue()).toBe('');
  });

  it.each([
    ['2024-01-05', '113-01-05'],
    ['1912-12-31', '1-12-31'],
    ['1911-10-10', '1911-10-10'],
  ])('shows %s set from outside as %s', async (day, shown) => {
    await setFromOutside(day);
    await expect.poll(() => input.inputValue()).toBe(shown);
  });

  async function openPanel(): Promise<void> {
    await page.locator('.p-datepicker-dropdown').click();
    await panel.waitFor();
  }

  // The panel redraws a moment after each press (the next change detection), so what it
  // shows after one is polled for.
  const trimmedText = async (shown: Locator) => (await shown.textContent())?.trim();
  const headerYear = () => trimmedText(panel.locator('.p-datepicker-select-year'));
  const decade = () => trimmedText(panel.locator('.p-datepicker-decade'));
  const yearCells = () => panel.locator('.p-datepicker-year');
  // A cell's own text; the selected one repeats it in a hidden live region for screen readers.
  const cellTexts = (cells: Locator) =>
    cells.evaluateAll((els) =>
      els.map((el) =>
        Array.from(el.childNodes)
          .filter((n) => n.nodeType === Node.TEXT_NODE)
          .map((n) => n.textContent)
          .join('')
          .trim(),
      ),
    );

  it.each([
    ['2024-03-15', '民國113年'],
    ['1911-10-10', '民國0年'],
    ['1900-06-01', '民國-11年'],
  ])('heads the panel of %s with %s, on the page body', async (day, header) => {
    await setFromOutside(day);
    await openPanel();
    await expect.poll(headerYear).toBe(header);
    // On the page body (inside the kit's motion wrapper), not in the view's scrolling box.
    expect(await panel.evaluate((el) => el.isConnected && !el.closest('app-harness'))).toBe(true);
  });

  it('shows the decade of 2024 as 109 to 118 and chooses 113 by pointer', async () => {
    await setFromOutside('2024-03-15');
    await openPanel();
    await panel.locator('.p-datepicker-select-year').click();
    await expect.poll(decade).toBe('109 - 118');
    expect(await cellTexts(yearCells())).toEqual([
      '109',
      '110',
      '111',
      '112',
      '113',
      '114',
      '115',
      '116',
      '117',
      '118',
    ]);
    expect(await cellTexts(panel.locator('.p-datepicker-year-selected'))).toEqual(['113']);

    await panel.locator('.p-datepicker-next-button').click();
    await expect.poll(decade).toBe('119 - 128');
    await panel.locator('.p-datepicker-prev-button').click();
    await expect.poll(decade).toBe('109 - 118');

    await yearCells()
      .filter({ hasText: /^\s*112\s*$/ })
      .click();
    // The month view of the year chosen, still named as a ROC year.
    await expect.poll(headerYear).toBe('民國112年');
    await panel.locator('.p-datepicker-month').nth(6).click();
    await panel
      .locator('td:not(.p-datepicker-other-month) > .p-datepicker-day')
      .filter({ hasText: /^\s*9\s*$/ })
      .click();
    await expect.poll(() => held.textContent()).toBe('2023-07-09 00:00');
    await expect.poll(() => input.inputValue()).toBe('112-07-09');
    await leave();
  });

  it('chooses a year of the decade by keyboard', async () => {
    await setFromOutside('2024-03-15');
    await openPanel();
    await panel.locator('.p-datepicker-select-year').click();
    await panel.locator('.p-datepicker-year-selected').focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Enter');
    await expect.poll(headerYear).toBe('民國114年');
    await panel.locator('.p-datepicker-month').first().focus();
    await page.keyboard.press('Enter');
    await panel
      .locator('td:not(.p-datepicker-other-month) > .p-datepicker-day')
      .filter({ hasText: /^\s*31\s*$/ })
      .click();
    await expect.poll(() => held.textContent()).toBe('2025-01-31 00:00');
    await expect.poll(() => input.inputValue()).toBe('114-01-31');
    await leave();
  });
});

/*
 * Before its first focus the control shows a stand-in for the kit's picker; the picker takes
 * its place on the first focus or press of its button. Each case starts on a fresh page.
 */
describe('the ROC date input before its first use', () => {
  const session = useHarnessSession();
  let page: Page;

  beforeEach(async () => {
    page = session.page();
    await openHarness(page, session.host().url, 'roc-date-input');
    await page.locator('#roc-date').waitFor();
  });

  const pickers = () => page.locator('p-datepicker').count();
  const input = () => page.locator('#roc-date');
  const held = () => page.locator('#held').textContent();
  const setFromOutside = (text: string) =>
    page.evaluate(
      (t) => (window as unknown as { rocDateInput: { set(t: string): void } }).rocDateInput.set(t),
      text,
    );

  it.each([
    ['2024-01-05', '113-01-05'],
    ['1912-12-31', '1-12-31'],
    ['1911-10-10', '1911-10-10'],
    ['999-03-04', '999-03-04'],
  ])(
    'shows %s as %s, and looks the same, before and after the picker comes',
    async (day, shown) => {
      await setFromOutside(day);
      await expect.poll(() => input().inputValue()).toBe(shown);
      expect(await pickers()).toBe(0);
      const box = page.locator('app-roc-date-input');
      const before = await box.screenshot({ animations: 'disabled' });

      await input().click();
      await page.locator('.p-datepicker-panel').waitFor();
      expect(await pickers()).toBe(1);
      await page.locator('#outside').click();
      await expect.poll(() => page.locator('.p-datepicker-panel').count()).toBe(0);
      await expect.poll(() => input().inputValue()).toBe(shown);
      expect(await held()).toBe(`${day} 00:00`);
      expect((await box.screenshot({ animations: 'disabled' })).equals(before)).toBe(true);
    },
  );

  it('takes keys typed right after the first click, with its panel open', async () => {
    await input().click();
    await input().pressSequentially('113-01-05');
    await expect.poll(held).toBe('2024-01-05 00:00');
    expect(await page.locator('.p-datepicker-panel').count()).toBe(1);
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('roc-date');
  });

  it('takes keys after the focus arrives by Tab', async () => {
    await page.locator('#outside').click();
    await page.keyboard.press('Tab');
    await page.keyboard.type('1-12-31');
    await expect.poll(held).toBe('1912-12-31 00:00');
    expect(await pickers()).toBe(1);
  });

  it('opens the month held when its calendar button is pressed first', async () => {
    await setFromOutside('2024-03-15');
    await page.locator('.p-datepicker-dropdown').click();
    const panel = page.locator('.p-datepicker-panel');
    await panel.waitFor();
    expect((await panel.locator('.p-datepicker-select-year').textContent())?.trim()).toBe(
      '民國113年',
    );
    expect((await panel.locator('.p-datepicker-day-selected').textContent())?.trim()).toBe('15');
    expect(await page.evaluate(() => document.activeElement?.id)).toBe('roc-date');
  });

  it('leaves the caret where a click into its text put it', async () => {
    await setFromOutside('2024-01-05');
    const { x, y, height } = (await input().boundingBox())!;
    // Within the text, past its padding.
    await page.mouse.click(x + 24, y + height / 2);
    await page.locator('.p-datepicker-panel').waitFor();
    const caret = () => input().evaluate((field: HTMLInputElement) => field.selectionStart);
    const first = await caret();
    expect(first).toBeGreaterThan(0);
    expect(first).toBeLessThan('113-01-05'.length);
    // Where the picker itself puts it for the same click.
    await page.locator('#outside').click();
    await page.mouse.click(x + 24, y + height / 2);
    await page.locator('.p-datepicker-panel').waitFor();
    expect(await caret()).toBe(first);
  });

  it('takes keys after a press that left its text elsewhere', async () => {
    const { x, y, height } = (await input().boundingBox())!;
    await page.mouse.move(x + 10, y + height / 2);
    await page.mouse.down();
    await page.mouse.move(x + 10, y + 200);
    await page.mouse.up();
    expect(await pickers()).toBe(0);
    await page.keyboard.type('113-01-05');
    await expect.poll(held).toBe('2024-01-05 00:00');
    expect(await input().inputValue()).toBe('113-01-05');
  });
});
