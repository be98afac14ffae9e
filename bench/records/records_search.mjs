// The record search screen over a data folder holding many records, in headless Chromium
// against the loopback host: from pressing "查詢" until the page's 20 rows show, and from
// pressing "下一頁" until the next 20 show, against the repository's own listing of the same
// query called in the same page. Before timing, the seeded rows are read back through the
// repository and compared with what the seeder wrote.
//   node bench/records/records_search.mjs [--quick] [--records N]
// --quick: 3,000 records, 3 rounds (CI); otherwise 100,000 records, 9 rounds.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import { chromium } from 'playwright-core';
import { repo, startHost } from './host.mjs';
import { seedRecords } from './seed-records.mjs';
import { RECORD_COLUMNS, USERS, seedRecord } from './seed-rows.mjs';

const quick = process.argv.includes('--quick');
const countFlag = process.argv.indexOf('--records');
const count = countFlag > 0 ? Number(process.argv[countFlag + 1]) : quick ? 3000 : 100_000;
const rounds = quick ? 3 : 9;
const PAGE_SIZE = 20;

// A pharmacist looks a patient up by full name within a year; with few records a surname
// stands in, so that the filtered query still has more than two pages.
const QUERIES = [
  { label: 'unfiltered', dates: {}, query: {} },
  {
    label: 'dispensed in 2025, patient name',
    dates: { dispense_from: '114-01-01', dispense_to: '114-12-31' },
    query: {
      dispense_from: '2025-01-01',
      dispense_to: '2025-12-31',
      patient_name: count >= 50_000 ? '陳怡君' : '陳',
    },
  },
];

const harness = join(repo, 'dist/harness/browser');
if (!existsSync(join(harness, 'index.html'))) {
  execFileSync('npx', ['ng', 'build', 'harness'], { cwd: repo, stdio: 'ignore' });
}

/** What the repository must list for a query, newest dispensing date first. */
function expectedMatches(records, query) {
  return records
    .filter(
      (r) =>
        r.deleted_at === null &&
        (!query.dispense_from || r.dispense_date >= query.dispense_from) &&
        (!query.dispense_to || r.dispense_date <= query.dispense_to) &&
        (!query.patient_name || r.patient_name.includes(query.patient_name)),
    )
    .sort((a, b) =>
      a.dispense_date === b.dispense_date
        ? b.id - a.id
        : a.dispense_date < b.dispense_date
          ? 1
          : -1,
    );
}

const userName = (id) => USERS.find((u) => u.id === id)?.name ?? null;

/** The differences between a listed page and the seeded rows it must hold. */
function pageDifferences(listed, expected, query, page) {
  const wanted = expected.slice((page - 1) * PAGE_SIZE, page * PAGE_SIZE);
  const differences = [];
  if (listed.total !== expected.length) {
    differences.push(`total ${listed.total}, seeded ${expected.length}`);
  }
  if (listed.items.length !== wanted.length) {
    differences.push(`page ${page}: ${listed.items.length} rows, seeded ${wanted.length}`);
  }
  listed.items.forEach((item, n) => {
    const seeded = wanted[n];
    if (!seeded) return;
    const shown = { ...item, medications: item.medications && JSON.stringify(item.medications) };
    for (const column of ['id', ...RECORD_COLUMNS]) {
      if (shown[column] !== seeded[column]) {
        differences.push(
          `${JSON.stringify(query)} page ${page} row ${n} ${column}: ${shown[column]} != ${seeded[column]}`,
        );
      }
    }
    if (item.created_by_name !== userName(seeded.created_by))
      differences.push(`row ${item.id}: creator's name`);
    if (item.updated_by_name !== userName(seeded.updated_by))
      differences.push(`row ${item.id}: editor's name`);
  });
  return differences;
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
};

async function openSearchView(page, hostUrl) {
  // The harness is served at the host's own origin, so the page reaches the real bridge.
  await page.route(`${hostUrl}harness/**`, async (route) => {
    const path = new URL(route.request().url()).pathname.slice('/harness/'.length) || 'index.html';
    const file = normalize(join(harness, decodeURIComponent(path)));
    if (!file.startsWith(harness + sep) || !existsSync(file)) {
      await route.fulfill({ status: 404, body: '' });
      return;
    }
    const type = CONTENT_TYPES[extname(file)] ?? 'application/octet-stream';
    await route.fulfill({ status: 200, contentType: type, body: await readFile(file) });
  });
  await page.goto(`${hostUrl}harness/index.html?view=records-search`);
  await page.locator('app-prescription-search form.filters').waitFor();
}

/** Types the query's filters into the form the way a pharmacist does. */
async function fillFilters(page, { dates, query }) {
  const form = page.locator('app-prescription-search form.filters');
  await form.locator('input[name="patient_name"]').fill(query.patient_name ?? '');
  for (const id of ['dispense_from', 'dispense_to', 'created_from', 'created_to']) {
    const input = form.locator(`#${id}`);
    const typed = dates[id] ?? '';
    if ((await input.inputValue()) === typed) continue;
    await input.fill('');
    await input.pressSequentially(typed);
    const panels = page.locator('.p-datepicker-panel');
    await panels.first().waitFor();
    await page.keyboard.press('Escape');
    await panels.first().waitFor({ state: 'detached' });
  }
}

/**
 * Presses a button of the screen and measures in the page until exactly the given rows show
 * (by id, in order) with the pager's text, once the load has begun (the loading mask
 * itself fades out afterwards, over rows already shown).
 */
function pressUntilShown(page, label, ids, range) {
  return page.evaluate(
    ({ label, ids, range }) => {
      const root = document.querySelector('app-prescription-search');
      const button = [...root.querySelectorAll('button')].find(
        (b) => b.textContent.trim() === label,
      );
      const shown = () => {
        const rows = root.querySelectorAll('tr.result-row');
        return (
          rows.length === ids.length &&
          ids.every((id, n) => rows[n].dataset.id === String(id)) &&
          root.querySelector('.pager .range').textContent === range
        );
      };
      return new Promise((done, fail) => {
        // The old page may equal the new one ("查詢" on page 1): the load must have begun first.
        let started = 0;
        let loading = false;
        const watch = new MutationObserver(() => {
          loading ||= root.querySelector('.p-datatable-mask') !== null;
          if (loading && shown()) {
            watch.disconnect();
            done(performance.now() - started);
          }
        });
        watch.observe(root, {
          subtree: true,
          childList: true,
          characterData: true,
          attributes: true,
        });
        setTimeout(() => fail(new Error(`"${label}": the rows did not show`)), 60_000);
        started = performance.now();
        button.click();
      });
    },
    { label, ids, range },
  );
}

/** Untimed: the screen at rest again (mask gone, buttons enabled) before the next press. */
const atRest = (page) =>
  page.waitForFunction(() => {
    const root = document.querySelector('app-prescription-search');
    return (
      !root.querySelector('.p-datatable-mask') &&
      !root.querySelector('button:disabled.p-button-loading')
    );
  });

function listOnly(page, query) {
  return page.evaluate(async (q) => {
    const started = performance.now();
    await window.recordsList(q);
    return performance.now() - started;
  }, query);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const rangeOf = (page, total) =>
  ` 第 ${(page - 1) * PAGE_SIZE + 1}\u2013${Math.min(page * PAGE_SIZE, total)} 筆，共 ${total} 筆 `;

const root = await mkdtemp(join(tmpdir(), 'quillmark-records-bench-'));
let host;
let browser;
try {
  const seedMs = await seedRecords(root, count);
  console.log(`records search: ${count} records seeded in ${(seedMs / 1000).toFixed(1)} s`);
  const records = Array.from({ length: count }, (_, i) => ({ id: i + 1, ...seedRecord(i, count) }));
  host = await startHost(root);
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  await openSearchView(page, host.url);

  let checkedRows = 0;
  for (const { query } of QUERIES) {
    const expected = expectedMatches(records, query);
    for (const n of [1, 2, Math.ceil(expected.length / PAGE_SIZE)]) {
      const listed = await page.evaluate((q) => window.recordsList(q), { ...query, page: n });
      const differences = pageDifferences(listed, expected, query, n);
      if (differences.length > 0)
        throw new Error(`read back differs:\n${differences.slice(0, 10).join('\n')}`);
      checkedRows += listed.items.length;
    }
  }
  console.log(
    `read back through the repository: ${checkedRows} rows on 6 pages equal the seeded rows`,
  );

  for (const filter of QUERIES) {
    const expected = expectedMatches(records, filter.query);
    const ids = (n) => expected.slice((n - 1) * PAGE_SIZE, n * PAGE_SIZE).map((r) => r.id);
    await fillFilters(page, filter);
    const times = { search: [], next: [], list1: [], list2: [] };
    await pressUntilShown(page, '查詢', ids(1), rangeOf(1, expected.length)); // warm
    await atRest(page);
    for (let round = 0; round < rounds; round++) {
      times.search.push(await pressUntilShown(page, '查詢', ids(1), rangeOf(1, expected.length)));
      await atRest(page);
      times.next.push(await pressUntilShown(page, '下一頁', ids(2), rangeOf(2, expected.length)));
      await atRest(page);
      times.list1.push(await listOnly(page, { ...filter.query, page: 1, page_size: PAGE_SIZE }));
      times.list2.push(await listOnly(page, { ...filter.query, page: 2, page_size: PAGE_SIZE }));
    }
    const [s, n, l1, l2] = [times.search, times.next, times.list1, times.list2].map(median);
    console.log(
      `${filter.label} (${expected.length} matches), medians of ${rounds}: ` +
        `"查詢" ${s.toFixed(1)} ms vs list ${l1.toFixed(1)} ms, ratio ${(s / l1).toFixed(2)}; ` +
        `"下一頁" ${n.toFixed(1)} ms vs list ${l2.toFixed(1)} ms, ratio ${(n / l2).toFixed(2)}`,
    );
  }
} finally {
  await browser?.close();
  await host?.stop();
  await rm(root, { recursive: true, force: true });
}
