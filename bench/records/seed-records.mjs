// Makes a data folder holding many stored records, for benchmarks and long window runs:
//
//   node bench/records/seed-records.mjs <root> <count>
//
// <root> must be new or empty of records; afterwards the application runs on it with
//   XDG_DATA_HOME=<root>/data XDG_CONFIG_HOME=<root>/config
// (images in <root>/data/app.quillmark.desktop/images/, the database in
// <root>/config/app.quillmark.desktop/quillmark.db). It holds five pharmacists (the first
// deactivated), <count> records (ids 1..count) dispensed over 2023-2025 with names spread as they
// occur (4% later corrected, 1% soft-deleted) and eight shared slip images; seed-rows.mjs
// computes each record from its id. 100,000 records take about 15 s (most of it SQLite's).
//
// The loopback host (build/quillmark-devhost, or $QUILLMARK_DEVHOST) does the writing: the
// database is opened with the host's own settings and created by the interface's own schema
// statements, so the folder is the one the application makes.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import { join, resolve } from 'node:path';
import { DB_URL, dataDir, repo, startHost } from './host.mjs';
import { IMAGE_COUNT, RECORD_COLUMNS, USERS, imageName, seedRecord } from './seed-rows.mjs';

// Each call stays well below SQLite's limit of bound values per statement.
const ROWS_PER_INSERT = 1000;

/** The statements the interface runs on every open, taken from its own schema text. */
export function schemaStatements() {
  const source = readFileSync(join(repo, 'ui/data/schema.ts'), 'utf8');
  const text = source.match(/export const BASE_SCHEMA_SQL = `([^`]*)`/)?.[1];
  if (!text) throw new Error('ui/data/schema.ts: BASE_SCHEMA_SQL not found');
  // The interface's own split: comments out first, then one statement per ";".
  return text
    .replace(/--[^\n]*/g, '')
    .split(';')
    .map((part) => part.trim())
    .filter((part) => part !== '');
}

function writeImages(root) {
  const folder = join(dataDir(root), 'images');
  for (let k = 0; k < IMAGE_COUNT; k++) {
    const path = join(folder, imageName(k));
    if (existsSync(path)) continue;
    // Small portrait slips, each a little different so they tell apart in the viewer.
    execFileSync('convert', [
      '-size',
      '600x840',
      `gradient:#ffffff-#${(0xc0c8d0 - k * 0x080808).toString(16)}`,
      '-fill',
      '#7a8794',
      '-draw',
      `rectangle 40,${60 + k * 40} 560,${100 + k * 40}`,
      '-quality',
      '80',
      path,
    ]);
  }
}

/** Seeds `root` with `count` records; refuses a folder that already holds users or records. */
export async function seedRecords(root, count) {
  const started = performance.now();
  const host = await startHost(root);
  try {
    const db = await host.invoke('plugin:sql|load', { db: DB_URL });
    const run = (query, values = []) => host.invoke('plugin:sql|execute', { db, query, values });
    const select = (query) => host.invoke('plugin:sql|select', { db, query, values: [] });
    await run('PRAGMA foreign_keys = ON');
    // The indexes are built once after the rows rather than kept up to date row by row.
    const statements = schemaStatements();
    const isIndex = (statement) => /^CREATE INDEX/i.test(statement);
    for (const statement of statements.filter((s) => !isIndex(s))) await run(statement);
    const [{ users, records }] = await select(
      'SELECT (SELECT count(*) FROM users) AS users, (SELECT count(*) FROM prescriptions) AS records',
    );
    const [{ used }] = await select(
      "SELECT count(*) AS used FROM sqlite_sequence WHERE name IN ('users', 'prescriptions')",
    );
    if (users > 0 || records > 0 || used > 0) {
      throw new Error(
        `${root} already holds ${users} users and ${records} records; give a new folder`,
      );
    }
    for (const user of USERS) {
      await run('INSERT INTO users (name, created_at, deleted_at) VALUES (?, ?, ?)', [
        user.name,
        user.created_at,
        user.deleted_at,
      ]);
    }
    const placeholders = `(${RECORD_COLUMNS.map(() => '?').join(', ')})`;
    for (let first = 0; first < count; first += ROWS_PER_INSERT) {
      const last = Math.min(count, first + ROWS_PER_INSERT);
      const values = [];
      for (let i = first; i < last; i++) values.push(...Object.values(seedRecord(i, count)));
      await run(
        `INSERT INTO prescriptions (${RECORD_COLUMNS.join(', ')}) VALUES ${Array(last - first)
          .fill(placeholders)
          .join(', ')}`,
        values,
      );
    }
    for (const statement of statements.filter(isIndex)) await run(statement);
    await host.invoke('plugin:sql|close', { db });
  } finally {
    await host.stop();
  }
  await mkdir(join(dataDir(root), 'images'), { recursive: true });
  writeImages(root);
  return performance.now() - started;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [rootArg, countText] = process.argv.slice(2);
  const root = rootArg && resolve(rootArg);
  const count = Number(countText);
  if (!root || !Number.isInteger(count) || count < 1) {
    console.error('usage: node bench/records/seed-records.mjs <root> <count>');
    process.exit(2);
  }
  try {
    const ms = await seedRecords(root, count);
    console.log(`seeded ${count} records in ${(ms / 1000).toFixed(1)} s`);
    console.log(
      `run with XDG_DATA_HOME=${join(root, 'data')} XDG_CONFIG_HOME=${join(root, 'config')}`,
    );
  } catch (error) {
    console.error(`seed-records: ${error.message}`);
    process.exit(1);
  }
}
