import { TestBed } from '@angular/core/testing';
import { sql } from 'kysely';
import { silenceSqlLog, watchHostCalls, type HostCallLog } from '../../e2e/support/host-calls';
import { useDevhost } from '../../e2e/support/host-spec';
import { DbService } from './db.service';
import { isTransactionStatement, TRANSACTIONS_UNSUPPORTED } from './host-sql-dialect';

describe('transaction statements', () => {
  it.each([
    ['BEGIN', true],
    ['  begin immediate transaction', true],
    ['COMMIT', true],
    ['End Transaction', true],
    ['ROLLBACK TO a', true],
    ['SAVEPOINT a', true],
    ['\nRELEASE SAVEPOINT a', true],
    ['SELECT begin FROM t', false],
    ['ending', false],
    ['INSERT INTO users (name) VALUES ($1)', false],
  ])('counts %j as a transaction statement: %s', (statement, expected) => {
    expect(isTransactionStatement(statement)).toBe(expected);
  });
});

// The host runs each statement on any of its pooled connections, so a transaction's
// statements would not stay together: it is refused before anything reaches the host.
describe('transactions against the loopback host', () => {
  useDevhost();
  silenceSqlLog();
  let calls: HostCallLog;

  const db = () => TestBed.inject(DbService);
  const sqlCalls = () =>
    calls
      .calls()
      .filter((call) => call.cmd === 'plugin:sql|execute' || call.cmd === 'plugin:sql|select')
      .map((call) => (call.args as { query: string }).query);

  beforeEach(async () => {
    await db().connection();
    calls = watchHostCalls();
  });
  afterEach(() => calls.restore());

  it('refuses the query builder a transaction, sending nothing and writing nothing', async () => {
    const work = db()
      .builder.transaction()
      .execute((trx) => trx.insertInto('users').values({ name: '王小明' }).execute());
    await expect(work).rejects.toThrow(TRANSACTIONS_UNSUPPORTED);
    expect(sqlCalls()).toEqual([]);
    await expect(db().select('SELECT name FROM users')).resolves.toEqual([]);
  });

  it.each(['BEGIN', 'begin immediate', 'SAVEPOINT s', 'COMMIT', 'ROLLBACK'])(
    'refuses %j sent as a statement, by both calls and through the builder',
    async (statement) => {
      await expect(db().execute(statement)).rejects.toThrow(TRANSACTIONS_UNSUPPORTED);
      await expect(db().select(statement)).rejects.toThrow(TRANSACTIONS_UNSUPPORTED);
      await expect(sql.raw(statement).execute(db().builder)).rejects.toThrow(
        TRANSACTIONS_UNSUPPORTED,
      );
      expect(sqlCalls()).toEqual([]);
    },
  );

  it('still runs every other statement', async () => {
    await db().execute('INSERT INTO users (name) VALUES ($1)', ['李藥師']);
    await expect(db().select('SELECT name FROM users')).resolves.toEqual([{ name: '李藥師' }]);
  });
});
