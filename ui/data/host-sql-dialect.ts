/**
 * Runs the query builder's statements through the host's SQL module. The host takes one
 * statement per call with positional "$N" parameters and has two calls: select (rows) and
 * execute (rows affected, last insert id), so the adapter decides which one a statement needs.
 */
import {
  CompiledQuery,
  SelectQueryNode,
  SqliteAdapter,
  SqliteIntrospector,
  SqliteQueryCompiler,
  type DatabaseConnection,
  type DatabaseIntrospector,
  type Dialect,
  type DialectAdapter,
  type Driver,
  type Kysely,
  type QueryCompiler,
  type QueryResult,
} from 'kysely';

/** A parameter value as the host takes it. */
export type SqlValue = string | number | null;

export interface ExecuteResult {
  rowsAffected: number;
  /** Absent when the host's reply carried none. */
  lastInsertId?: number;
}

/** What the dialect needs of the database service. */
export interface SqlExecutor {
  select<R>(query: string, values: readonly unknown[]): Promise<R[]>;
  execute(query: string, values: readonly unknown[]): Promise<ExecuteResult>;
}

export const STREAMING_UNSUPPORTED = 'streaming queries are not supported by the host SQL module';
export const TRANSACTIONS_UNSUPPORTED =
  'transactions are not supported by the host SQL module: each statement may run on another of its pooled connections';

// What opens, ends or nests a transaction in SQLite ("END" is COMMIT's other name).
const TRANSACTION_STATEMENT = /^\s*(begin|commit|end|rollback|savepoint|release)\b/i;

/** Whether a statement would open, end or nest a transaction. */
export function isTransactionStatement(sql: string): boolean {
  return TRANSACTION_STATEMENT.test(sql);
}

const ROW_STATEMENT = /^\s*(select|pragma|with)\b/i;

/** Whether a compiled statement yields rows (and so goes to the host's select). */
export function isRowQuery(compiled: CompiledQuery): boolean {
  const node = compiled.query as { returning?: { selections?: readonly unknown[] } };
  return (
    SelectQueryNode.is(compiled.query) ||
    (node.returning?.selections?.length ?? 0) > 0 ||
    ROW_STATEMENT.test(compiled.sql)
  );
}

export class HostSqlConnection implements DatabaseConnection {
  constructor(private readonly executor: SqlExecutor) {}

  async executeQuery<R>(compiled: CompiledQuery): Promise<QueryResult<R>> {
    if (isRowQuery(compiled)) {
      return { rows: await this.executor.select<R>(compiled.sql, compiled.parameters) };
    }
    const { rowsAffected, lastInsertId } = await this.executor.execute(
      compiled.sql,
      compiled.parameters,
    );
    return {
      rows: [],
      numAffectedRows: BigInt(rowsAffected),
      ...(lastInsertId === undefined ? {} : { insertId: BigInt(lastInsertId) }),
    };
  }

  streamQuery<R>(): AsyncIterableIterator<QueryResult<R>> {
    throw new Error(STREAMING_UNSUPPORTED);
  }
}

/**
 * One connection for everything: the host pools its own connections and may run each
 * statement on another, so a transaction could not hold its statements together. The driver
 * refuses one before anything is sent rather than pretend to keep it.
 */
export class HostSqlDriver implements Driver {
  private readonly connection: HostSqlConnection;

  constructor(executor: SqlExecutor) {
    this.connection = new HostSqlConnection(executor);
  }

  async init(): Promise<void> {}

  async acquireConnection(): Promise<DatabaseConnection> {
    return this.connection;
  }

  async beginTransaction(): Promise<void> {
    throw new Error(TRANSACTIONS_UNSUPPORTED);
  }

  async commitTransaction(): Promise<void> {
    throw new Error(TRANSACTIONS_UNSUPPORTED);
  }

  async rollbackTransaction(): Promise<void> {
    throw new Error(TRANSACTIONS_UNSUPPORTED);
  }

  async releaseConnection(): Promise<void> {}

  async destroy(): Promise<void> {}
}

/** SQLite's compiler with the host's placeholders: "$1", "$2", ... in order of the values. */
export class HostSqlQueryCompiler extends SqliteQueryCompiler {
  protected override getCurrentParameterPlaceholder(): string {
    return '$' + this.numParameters;
  }
}

export class HostSqlDialect implements Dialect {
  constructor(private readonly executor: SqlExecutor) {}

  createDriver(): Driver {
    return new HostSqlDriver(this.executor);
  }

  createQueryCompiler(): QueryCompiler {
    return new HostSqlQueryCompiler();
  }

  createAdapter(): DialectAdapter {
    return new SqliteAdapter();
  }

  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  createIntrospector(db: Kysely<any>): DatabaseIntrospector {
    return new SqliteIntrospector(db);
  }
}
