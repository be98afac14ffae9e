/** Records of the local database as the repositories hand them out. */
import type { Selectable } from 'kysely';
import type { PrescriptionColumns, PrescriptionRecord, UsersTable } from './database';

/** One row of users. */
export type User = Selectable<UsersTable>;

/** One medication line; stored as one element of the medications JSON array. */
export interface Medication {
  name: string | null;
  chinese_name: string | null;
  dosage: string | null;
  frequency: string | null;
  days: number | null;
  /** A number written as text. */
  total_quantity: string | null;
}

/** The columns of prescriptions that a write may give; an absent key is not written. */
export interface PrescriptionInput extends Omit<PrescriptionColumns, 'medications'> {
  medications?: Medication[] | null;
}

/** One record: every column, the lines decoded, plus the joined names and the local date. */
export interface PrescriptionRow extends Omit<PrescriptionRecord, 'medications'> {
  medications: Medication[] | null;
  created_by_name: string | null;
  updated_by_name: string | null;
  /** The local calendar day of created_at, "YYYY-MM-DD". */
  created_date: string;
}

/** A search filter; absent, null and empty-text filters are left out. */
export interface PrescriptionQuery {
  dispense_from?: string | null;
  dispense_to?: string | null;
  created_from?: string | null;
  created_to?: string | null;
  hospital?: string | null;
  patient_name?: string | null;
  /** Counted from 1; 1 when absent. */
  page?: number;
  /** 20 when absent. */
  page_size?: number;
}

export interface PrescriptionPage {
  items: PrescriptionRow[];
  /** All matching records, on every page. */
  total: number;
  page: number;
  page_size: number;
}
