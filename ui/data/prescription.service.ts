import { inject, Injectable } from '@angular/core';
import { expressionBuilder, sql, type Expression, type SqlBool } from 'kysely';
import type { Database, PrescriptionColumns, PrescriptionsTable } from './database';
import { DbService } from './db.service';
import { IdentityService } from './identity.service';
import type {
  Medication,
  PrescriptionInput,
  PrescriptionPage,
  PrescriptionQuery,
  PrescriptionRow,
} from './models';

export const PRESCRIPTION_NOT_FOUND = 'Prescription not found';
export const NO_IDENTITY = '尚未選擇身分，無法寫入';
export const DEFAULT_PAGE_SIZE = 20;

type WithAlias = Database & { p: PrescriptionsTable };

/**
 * Compact JSON, characters outside ASCII as they are, keys in the caller's order; no lines at
 * all is NULL. An absent key stays absent so that an update keeps the stored lines.
 */
export function encodeMedications(input: PrescriptionInput): PrescriptionColumns {
  const { medications, ...rest } = input;
  if (!('medications' in input)) {
    return rest;
  }
  return { ...rest, medications: medications?.length ? JSON.stringify(medications) : null };
}

export function decodeMedications(text: string | null | undefined): Medication[] | null {
  return text ? (JSON.parse(text) as Medication[]) : null;
}

/** Keys that carry a value; a key holding undefined is not written. */
function givenColumns(input: PrescriptionColumns): PrescriptionColumns {
  return Object.fromEntries(
    Object.entries(input).filter(([, value]) => value !== undefined),
  ) as PrescriptionColumns;
}

function given(value: string | null | undefined): value is string {
  return value !== undefined && value !== null && value !== '';
}

const createdDate = sql<string>`date(p.created_at, 'localtime')`;

/**
 * The repository of prescriptions. Reads join the creator's and last editor's names (also of
 * deactivated pharmacists); every write records the pharmacist in use; records are only ever
 * marked deleted, and a deleted record is invisible to every operation.
 */
@Injectable({ providedIn: 'root' })
export class PrescriptionService {
  private readonly db = inject(DbService).builder;
  private readonly identity = inject(IdentityService);

  async list(query: PrescriptionQuery = {}): Promise<PrescriptionPage> {
    const page = query.page ?? 1;
    const pageSize = query.page_size ?? DEFAULT_PAGE_SIZE;
    const where = this.filters(query);

    const counted = await this.db
      .selectFrom('prescriptions as p')
      .select((eb) => eb.fn.countAll<number>().as('c'))
      .where(where)
      .executeTakeFirst();
    const rows = await this.joinedRead()
      .where(where)
      .orderBy('p.dispense_date', 'desc')
      .orderBy('p.id', 'desc')
      .limit(pageSize)
      .offset((page - 1) * pageSize)
      .execute();
    return {
      items: rows.map(decodeRow),
      total: Number(counted?.c ?? 0),
      page,
      page_size: pageSize,
    };
  }

  async get(id: number): Promise<PrescriptionRow> {
    const row = await this.joinedRead()
      .where('p.id', '=', id)
      .where('p.deleted_at', 'is', null)
      .executeTakeFirst();
    if (!row) {
      throw new Error(PRESCRIPTION_NOT_FOUND);
    }
    return decodeRow(row);
  }

  async create(input: PrescriptionInput): Promise<PrescriptionRow> {
    const uid = this.uid();
    const { dispense_date, ...columns } = givenColumns(encodeMedications(input));
    const inserted = await this.db
      .insertInto('prescriptions')
      .values({ ...columns, dispense_date: dispense_date!, created_by: uid, updated_by: uid })
      .executeTakeFirstOrThrow();
    return this.get(Number(inserted.insertId));
  }

  /** Writes the given columns only; an input without keys writes nothing. */
  async update(id: number, input: PrescriptionInput): Promise<PrescriptionRow> {
    const columns = givenColumns(encodeMedications(input));
    if (Object.keys(columns).length > 0) {
      const uid = this.uid();
      const result = await this.db
        .updateTable('prescriptions')
        .set({ ...columns, updated_at: sql<string>`datetime('now')`, updated_by: uid })
        .where('id', '=', id)
        .where('deleted_at', 'is', null)
        .executeTakeFirstOrThrow();
      if (result.numUpdatedRows === 0n) {
        throw new Error(PRESCRIPTION_NOT_FOUND);
      }
    }
    return this.get(id);
  }

  /** Marks the record deleted; updated_at/updated_by keep the last real change. */
  async remove(id: number): Promise<void> {
    const uid = this.uid();
    const result = await this.db
      .updateTable('prescriptions')
      .set({ deleted_at: sql<string>`datetime('now')`, deleted_by: uid })
      .where('id', '=', id)
      .where('deleted_at', 'is', null)
      .executeTakeFirstOrThrow();
    if (result.numUpdatedRows === 0n) {
      throw new Error(PRESCRIPTION_NOT_FOUND);
    }
  }

  private uid(): number {
    const user = this.identity.currentUser();
    if (!user) {
      throw new Error(NO_IDENTITY);
    }
    return user.id;
  }

  private joinedRead() {
    return this.db
      .selectFrom('prescriptions as p')
      .leftJoin('users as cu', 'cu.id', 'p.created_by')
      .leftJoin('users as uu', 'uu.id', 'p.updated_by')
      .selectAll('p')
      .select(['cu.name as created_by_name', 'uu.name as updated_by_name'])
      .select(createdDate.as('created_date'));
  }

  // Dates compare as text, which orders correctly for zero-padded YYYY-MM-DD. The LIKE value
  // goes in unescaped, so "%" and "_" typed by the user act as wildcards.
  private filters(q: PrescriptionQuery): Expression<SqlBool> {
    const eb = expressionBuilder<WithAlias, 'p'>();
    const conditions: Expression<SqlBool>[] = [eb('p.deleted_at', 'is', null)];
    if (given(q.dispense_from)) conditions.push(eb('p.dispense_date', '>=', q.dispense_from));
    if (given(q.dispense_to)) conditions.push(eb('p.dispense_date', '<=', q.dispense_to));
    if (given(q.hospital)) conditions.push(eb('p.hospital', 'like', `%${q.hospital}%`));
    if (given(q.patient_name)) conditions.push(eb('p.patient_name', 'like', `%${q.patient_name}%`));
    if (given(q.created_from)) conditions.push(eb(createdDate, '>=', q.created_from));
    if (given(q.created_to)) conditions.push(eb(createdDate, '<=', q.created_to));
    return eb.and(conditions);
  }
}

function decodeRow<R extends { medications: string | null }>(
  row: R,
): Omit<R, 'medications'> & { medications: Medication[] | null } {
  return { ...row, medications: decodeMedications(row.medications) };
}
