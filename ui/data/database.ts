/** The tables as the query builder sees them. */
import type { ColumnType, Generated } from 'kysely';

/** A column the database fills by default and a write may still set by expression. */
type DefaultedText = ColumnType<string, string | undefined, string>;

export interface UsersTable {
  id: Generated<number>;
  name: string;
  created_at: DefaultedText;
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
