/** The records screens in end-to-end tests: seeding through the repository, the search tab, zips. */
import { execFileSync } from 'node:child_process';
import type { Locator, Page } from 'playwright-core';
import { expect } from 'vitest';
import type { PrescriptionInput, PrescriptionRow, User } from '../../ui/data/models';
import type { Devhost } from './devhost';
import { openHarness } from './harness';
import { isWindowHost } from './window-host';
import { mainArea } from './screens';

/** A page of the harness that stores users and records through the interface's repositories. */
export interface Seeder {
  addUser(name: string): Promise<User>;
  deactivateUser(id: number): Promise<void>;
  create(creator: User, inputs: PrescriptionInput[]): Promise<PrescriptionRow[]>;
}

type SeedWindow = { recordsSeed: Seeder };

export async function openSeeder(page: Page, host: Devhost): Promise<Seeder> {
  await openHarness(page, host.url, 'records-seed');
  await page.locator('#seed-ready').waitFor();
  return {
    addUser: (name) =>
      page.evaluate((n) => (window as unknown as SeedWindow).recordsSeed.addUser(n), name),
    deactivateUser: (id) =>
      page.evaluate((i) => (window as unknown as SeedWindow).recordsSeed.deactivateUser(i), id),
    create: (creator, inputs) =>
      page.evaluate(([c, i]) => (window as unknown as SeedWindow).recordsSeed.create(c, i), [
        creator,
        inputs,
      ] as const),
  };
}

export const search = (page: Page): Locator => mainArea(page).locator('app-prescription-search');
export const resultRows = (page: Page): Locator => search(page).locator('tr.result-row');
export const rangeText = (page: Page): Promise<string | null> =>
  search(page).locator('.pager .range').textContent();
/** A kit button by its whole label ("加入" is not "已加入"). */
export const button = (scope: Locator, label: string): Locator =>
  scope
    .locator('button')
    .filter({ hasText: new RegExp(`^\\s*${label.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\s*$`) });
export const cartPanel = (page: Page): Locator => search(page).locator('section.cart');
export const cartNotice = (page: Page): Locator => cartPanel(page).locator('.notice');
export const detailDialog = (page: Page): Locator => page.locator('.p-dialog.detail-dialog');

/** Fills the text filters (and typed ROC dates) and presses "查詢", waiting for the result. */
export async function runSearch(
  page: Page,
  filters: { hospital?: string; patient?: string; dates?: Record<string, string> } = {},
): Promise<void> {
  const form = search(page).locator('form.filters');
  await form.locator('input[name="hospital"]').fill(filters.hospital ?? '');
  await form.locator('input[name="patient_name"]').fill(filters.patient ?? '');
  for (const id of ['dispense_from', 'dispense_to', 'created_from', 'created_to']) {
    const input = form.locator(`#${id}`);
    const typed = filters.dates?.[id] ?? '';
    if ((await input.inputValue()) === typed) {
      continue;
    }
    await input.fill('');
    await input.pressSequentially(typed);
    // The panel opens on focus, a moment later: close it only once it is there.
    const panels = page.locator('.p-datepicker-panel');
    await expect.poll(() => panels.count()).toBeGreaterThan(0);
    await page.keyboard.press('Escape');
    await expect.poll(() => panels.count()).toBe(0);
  }
  await afterLoad(page, () => button(form, '查詢').click());
}

/**
 * Runs `action` and waits until the page it starts has shown: a listing sends two statements
 * (the count, then the page), and the table drops its loading mask once both are back.
 */
export async function afterLoad(page: Page, action: () => Promise<void>): Promise<void> {
  let selects = 0;
  const count = (response: { url(): string }) => {
    if (response.url().includes(encodeURIComponent('plugin:sql|select'))) {
      selects++;
    }
  };
  page.on('response', count);
  try {
    await action();
    await expect.poll(() => selects).toBeGreaterThanOrEqual(2);
  } finally {
    page.off('response', count);
  }
  await page.waitForFunction(
    () => !document.querySelector('app-prescription-search .p-datatable-mask'),
  );
  await page.evaluate(
    () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
  );
}

export const rowTexts = (page: Page): Promise<string[][]> =>
  resultRows(page).evaluateAll((rows) =>
    rows.map((row) => Array.from(row.querySelectorAll('td'), (td) => td.textContent!.trim())),
  );

/** The entry names and the text of each entry of a zip file (entries are stored, not packed). */
export function readZip(path: string): { names: string[]; texts: Record<string, string> } {
  const script = `
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    names = z.namelist()
    texts = {n: z.read(n).decode('utf-8', 'replace') for n in names if n.endswith('.csv')}
print(json.dumps({'names': names, 'texts': texts}))
`;
  return JSON.parse(execFileSync('python3', ['-c', script, path], { encoding: 'utf8' }));
}

/**
 * Answers the host's next save dialogs (a path, or null for a cancel): the loopback host's by
 * its test route, the real window's on the display.
 */
export async function answerSaveDialogs(host: Devhost, answers: (string | null)[]): Promise<void> {
  if (isWindowHost(host)) {
    await host.answerSaveDialogs(answers);
    return;
  }
  const reply = await fetch(`${host.url}__test/save-dialog`, {
    method: 'POST',
    body: JSON.stringify(answers),
  });
  if (!reply.ok) {
    throw new Error(`save dialog script refused: ${reply.status}`);
  }
}
