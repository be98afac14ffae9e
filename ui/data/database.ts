/**
 * The tables as the query builder sees them: the one definition of their columns, from which
 * the records handed out by the repositories are derived.
 */
import type { ColumnType, Generated, Selectable, Updateable } from 'kysely';

/** A column the database fills by default and a write may still set by expression. */
type DefaultedText = ColumnType<string, string | undefined, string>;

export interface UsersTable {
  id: Generated<number>;
  name: string;
  /** UTC "YYYY-MM-DD HH:MM:SS", set by the database. */
  created_at: DefaultedText;
  /** null while active; the UTC deactivation time otherwise. */
  deleted_at: string | null;
}

export interface PrescriptionsTable {
  id: Generated<number>;
  dispense_date: string;
  confidence: number | null;
  hospital: string | null;
  department: string | null;
  doctor: string | null;
  issue_date: string | null;
  patient_name: string | null;
  patient_gender: string | null;
  patient_birth_date: string | null;
  patient_id_number: string | null;
  prescription_no: string | null;
  /** JSON text of the medication lines. */
  medications: string | null;
  /** Bare file name inside images/; given on creation only. */
  image_path: string | null;
  note: string | null;
  paper_location: string | null;
  created_at: DefaultedText;
  updated_at: DefaultedText;
  deleted_at: string | null;
  created_by: number;
  updated_by: number;
  deleted_by: number | null;
}

export interface Database {
  users: UsersTable;
  prescriptions: PrescriptionsTable;
}

/** The columns the repository fills itself: the key, the times and who made each change. */
type PrescriptionBookkeeping =
  | 'id'
  | 'created_at'
  | 'updated_at'
  | 'deleted_at'
  | 'created_by'
  | 'updated_by'
  | 'deleted_by';

/** A stored row as read, the medication lines still as their JSON text. */
export type PrescriptionRecord = Selectable<PrescriptionsTable>;

/** The columns a write may give, the lines as stored text; an absent key is not written. */
export type PrescriptionColumns = Omit<Updateable<PrescriptionsTable>, PrescriptionBookkeeping>;
