import { TestBed } from '@angular/core/testing';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CompiledQuery } from 'kysely';
import { silenceSqlLog, watchHostCalls, type HostCallLog } from '../../e2e/support/host-calls';
import { useDevhost } from '../../e2e/support/host-spec';
import { DB_URL, DbService, readExecuteReply } from './db.service';
import { HostSqlConnection, isRowQuery, STREAMING_UNSUPPORTED } from './host-sql-dialect';
import { BASE_SCHEMA_SQL, SCHEMA_STATEMENTS, splitSqlStatements } from './schema';

describe('schema text', () => {
  it('splits into the two tables and five indexes, in order', () => {
    expect(SCHEMA_STATEMENTS.map((s) => s.split('(')[0].trim())).toEqual([
      'CREATE TABLE IF NOT EXISTS users',
      'CREATE TABLE IF NOT EXISTS prescriptions',
      'CREATE INDEX IF NOT EXISTS ix_prescriptions_dispense_date ON prescriptions',
      'CREATE INDEX IF NOT EXISTS ix_prescriptions_patient_name ON prescriptions',
      'CREATE INDEX IF NOT EXISTS ix_prescriptions_patient_id_number ON prescriptions',
      'CREATE INDEX IF NOT EXISTS ix_prescriptions_hospital ON prescriptions',
      'CREATE INDEX IF NOT EXISTS ix_prescriptions_prescription_no ON prescriptions',
    ]);
    expect(BASE_SCHEMA_SQL).toMatch(/--[^\n]*;/);
    expect(SCHEMA_STATEMENTS.join('\n')).not.toContain('--');
  });

  it('removes comments before splitting, so a ";" in a comment cuts nothing', () => {
    const text = `
      -- first; not a statement
      CREATE TABLE a (x INTEGER); -- trailing; comment
      ;;
      CREATE TABLE b (y TEXT -- inline; here
      );
    `;
    expect(splitSqlStatements(text)).toEqual([
      'CREATE TABLE a (x INTEGER)',
      'CREATE TABLE b (y TEXT \n      )',
    ]);
  });
});

describe('execute replies', () => {
  it.each<[string, unknown, object]>([
    ['both numbers', [2, 17], { rowsAffected: 2, lastInsertId: 17 }],
    ['no row id', [1], { rowsAffected: 1 }],
    ['a null row id', [0, null], { rowsAffected: 0 }],
    ['no rows-affected number', [null, 5], { rowsAffected: 0, lastInsertId: 5 }],
    ['no array at all', null, { rowsAffected: 0 }],
  ])('reads %s', (_, reply, expected) => {
    expect(readExecuteReply(reply)).toEqual(expected);
  });
});

describe('statement routing', () => {
  it.each([
    ['select 1', true],
    ['  \n\tWITH x AS (SELECT 1) SELECT * FROM x', true],
    ['pragma table_info(users)', true],
    ['SeLeCt 1', true],
    ['BEGIN', false],
    ['INSERT INTO users (name) VALUES ($1)', false],
    ['selection_is_not_a_keyword', false],
  ])('treats the raw statement %j as a row query: %s', (statement, rows) => {
    expect(isRowQuery(CompiledQuery.raw(statement))).toBe(rows);
  });
});

describe('DbService against the loopback host', () => {
  useDevhost();
  silenceSqlLog();
  let calls: HostCallLog;

  beforeEach(() => {
    calls = watchHostCalls();
  });
  afterEach(() => calls.restore());

  it('opens once for concurrent callers: load, PRAGMA, then the seven statements one by one', async () => {
    const debug = vi.mocked(console.debug);
    debug.mockClear();
    const db = TestBed.inject(DbService);
    const [a, b] = await Promise.all([db.connection(), db.connection()]);
    expect(a).toBe(b);
    await db.select('SELECT 1');

    const sent = calls.calls();
    expect(sent.map((c) => c.cmd)).toEqual([
      'plugin:sql|load',
      ...Array(1 + SCHEMA_STATEMENTS.length).fill('plugin:sql|execute'),
      'plugin:sql|select',
    ]);
    expect(sent[0].args).toEqual({ db: DB_URL });
    expect(sent.slice(1, 9).map((c) => c.args)).toEqual([
      { db: a, query: 'PRAGMA foreign_keys = ON', values: [] },
      ...SCHEMA_STATEMENTS.map((query) => ({ db: a, query, values: [] })),
    ]);

    // The development log shows each schema statement on one line, but not the load or PRAGMA.
    expect(debug.mock.calls).toEqual([
      ...SCHEMA_STATEMENTS.map((s) => [`[db:execute] ${s.replace(/\s+/g, ' ')}`, []]),
      ['[db:select] SELECT 1', []],
    ]);
    expect(String(debug.mock.calls[1][0])).toMatch(
      /^\[db:execute\] CREATE TABLE IF NOT EXISTS prescriptions \( id INTEGER/,
    );
  });

  it('re-opens an existing database without changing it', async () => {
    const first = TestBed.inject(DbService);
    await first.execute('INSERT INTO users (name) VALUES ($1)', ['留存']);
    TestBed.resetTestingModule();

    const again = TestBed.inject(DbService);
    const objects = await again.select<{ type: string; name: string }>(
      `SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type DESC, name`,
    );
    expect(objects).toEqual([
      { type: 'table', name: 'prescriptions' },
      { type: 'table', name: 'users' },
      { type: 'index', name: 'ix_prescriptions_dispense_date' },
      { type: 'index', name: 'ix_prescriptions_hospital' },
      { type: 'index', name: 'ix_prescriptions_patient_id_number' },
      { type: 'index', name: 'ix_prescriptions_patient_name' },
      { type: 'index', name: 'ix_prescriptions_prescription_no' },
    ]);
    expect(await again.select('SELECT name FROM users')).toEqual([{ name: '留存' }]);
  });

  it('numbers the builder parameters from $1 in the order of the values', async () => {
    const db = TestBed.inject(DbService);
    const query = db.builder
      .selectFrom('users')
      .select('name')
      .where('name', '=', 'b')
      .where('id', '>', 0)
      .limit(5);
    const compiled = query.compile();
    expect(compiled.sql).toBe(
      'select "name" from "users" where "name" = $1 and "id" > $2 limit $3',
    );
    expect(compiled.parameters).toEqual(['b', 0, 5]);
    await db.execute('INSERT INTO users (name) VALUES ($1), ($2)', ['a', 'b']);
    await expect(query.execute()).resolves.toEqual([{ name: 'b' }]);
  });

  it.each([
    ['  \n WITH x AS (SELECT 7 AS v) SELECT v FROM x', [{ v: 7 }]],
    ['PRAGMA foreign_keys', [{ foreign_keys: 1 }]],
    ['SeLeCt 1 AS one', [{ one: 1 }]],
  ])('sends the raw row statement %j to select', async (statement, rows) => {
    const db = TestBed.inject(DbService);
    await db.connection();
    calls.clear();
    const result = await db.builder.executeQuery(CompiledQuery.raw(statement));
    expect(calls.commands()).toEqual(['plugin:sql|select']);
    expect(result.rows).toEqual(rows);
  });

  it('turns execute replies into affected rows and insert ids, and RETURNING into rows', async () => {
    const db = TestBed.inject(DbService).builder;
    const inserted = await db.insertInto('users').values({ name: '甲' }).executeTakeFirstOrThrow();
    expect(typeof inserted.insertId).toBe('bigint');
    const id = Number(inserted.insertId);

    const updated = await db
      .updateTable('users')
      .set({ name: '乙' })
      .where('id', '>=', id)
      .executeTakeFirstOrThrow();
    expect(updated.numUpdatedRows).toBeGreaterThanOrEqual(1n);
    const none = await db
      .updateTable('users')
      .set({ name: '丙' })
      .where('id', '=', -1)
      .executeTakeFirstOrThrow();
    expect(none.numUpdatedRows).toBe(0n);

    calls.clear();
    const returned = await db
      .insertInto('users')
      .values({ name: '丁' })
      .returning(['id', 'name'])
      .executeTakeFirstOrThrow();
    expect(calls.commands()).toEqual(['plugin:sql|select']);
    expect(returned).toEqual({ id: id + 1, name: '丁' });
    // A write that comes back as rows is committed like any other.
    await expect(
      db
        .selectFrom('users')
        .select('name')
        .where('id', '=', id + 1)
        .execute(),
    ).resolves.toEqual([{ name: '丁' }]);
  });

  it('refuses streaming at once', async () => {
    const db = TestBed.inject(DbService);
    expect(() => new HostSqlConnection(db).streamQuery()).toThrow(STREAMING_UNSUPPORTED);
    const rows = db.builder.selectFrom('users').selectAll().stream();
    await expect(rows.next()).rejects.toThrow(STREAMING_UNSUPPORTED);
  });

  it('passes a failing statement on with the host text and keeps working', async () => {
    const db = TestBed.inject(DbService);
    await expect(db.execute('INSERT INTO users (name) VALUES (NULL)')).rejects.toBe(
      'NOT NULL constraint failed: users.name',
    );
    await expect(
      db.execute(
        'INSERT INTO prescriptions (dispense_date, created_by, updated_by) VALUES ($1, $2, $2)',
        ['2024-01-01', 999999],
      ),
    ).rejects.toMatch(/FOREIGN KEY constraint failed/);
    await expect(db.select('SELECT 2 AS two')).resolves.toEqual([{ two: 2 }]);
  });
});

describe('DbService when the database cannot be opened', () => {
  // A configuration folder below a plain file cannot be created, even by root.
  const blocker = join(mkdtempSync(join(tmpdir(), 'quillmark-db-')), 'not-a-folder');
  writeFileSync(blocker, '');
  useDevhost({ env: { XDG_CONFIG_HOME: join(blocker, 'config') } });

  it('fails every later call with the open error and sends nothing more', async () => {
    const calls = watchHostCalls();
    const db = TestBed.inject(DbService);
    const failure = await db.connection().then(
      () => null,
      (e: unknown) => e,
    );
    expect(typeof failure).toBe('string');
    expect(failure).not.toBe('');

    await expect(db.select('SELECT 1')).rejects.toBe(failure);
    await expect(db.execute('SELECT 1')).rejects.toBe(failure);
    await expect(db.connection()).rejects.toBe(failure);
    await expect(db.builder.selectFrom('users').selectAll().execute()).rejects.toBe(failure);
    expect(calls.commands()).toEqual(['plugin:sql|load']);
    calls.restore();
  });
});
