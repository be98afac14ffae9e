import { Injectable, isDevMode } from '@angular/core';
import { Kysely } from 'kysely';
import { invoke } from '../shared/invoke';
import type { Database } from './database';
import {
  HostSqlDialect,
  isTransactionStatement,
  TRANSACTIONS_UNSUPPORTED,
  type ExecuteResult,
} from './host-sql-dialect';
import { SCHEMA_STATEMENTS } from './schema';

/** The host resolves the file name in the per-user configuration folder. */
export const DB_URL = 'sqlite:quillmark.db';

type SqlKind = 'select' | 'execute';

/** Development builds only: each statement on the debug console just before it is sent. */
export function logSql(kind: SqlKind, query: string, values: readonly unknown[]): void {
  if (isDevMode()) {
    console.debug(`[db:${kind}] ${query.replace(/\s+/g, ' ').trim()}`, [...values]);
  }
}

/** The host answers an execute with [rows affected, last insert id]; either may be missing. */
export function readExecuteReply(reply: unknown): ExecuteResult {
  const [rowsAffected, lastInsertId] = Array.isArray(reply) ? reply : [];
  return {
    rowsAffected: typeof rowsAffected === 'number' ? rowsAffected : 0,
    ...(typeof lastInsertId === 'number' ? { lastInsertId } : {}),
  };
}

/** The host may run each statement on another pooled connection: no transaction holds. */
function refuseTransaction(query: string): void {
  if (isTransactionStatement(query)) {
    throw new Error(TRANSACTIONS_UNSUPPORTED);
  }
}

/**
 * The interface's one way into the local database. The database is opened once per run, on
 * first use; that outcome is kept, so after a failed open every call fails the same way
 * without sending anything until the application restarts.
 */
@Injectable({ providedIn: 'root' })
export class DbService {
  private dbPromise: Promise<string> | null = null;

  /** The query builder over this service; the repositories build their statements with it. */
  readonly builder = new Kysely<Database>({ dialect: new HostSqlDialect(this) });

  /** The database handle; the first call opens the database. */
  connection(): Promise<string> {
    this.dbPromise ??= this.open();
    return this.dbPromise;
  }

  async select<R = Record<string, unknown>>(
    query: string,
    values: readonly unknown[] = [],
  ): Promise<R[]> {
    refuseTransaction(query);
    const db = await this.connection();
    logSql('select', query, values);
    return invoke<R[]>('plugin:sql|select', { db, query, values });
  }

  async execute(query: string, values: readonly unknown[] = []): Promise<ExecuteResult> {
    refuseTransaction(query);
    const db = await this.connection();
    logSql('execute', query, values);
    return readExecuteReply(await invoke<unknown>('plugin:sql|execute', { db, query, values }));
  }

  // No transaction and no version: each CREATE ... IF NOT EXISTS goes alone (the host's
  // execute prepares one statement per call) and changes nothing on an existing database.
  private async open(): Promise<string> {
    const db = await invoke<string>('plugin:sql|load', { db: DB_URL });
    await invoke('plugin:sql|execute', { db, query: 'PRAGMA foreign_keys = ON', values: [] });
    for (const statement of SCHEMA_STATEMENTS) {
      logSql('execute', statement, []);
      await invoke('plugin:sql|execute', { db, query: statement, values: [] });
    }
    return db;
  }
}
