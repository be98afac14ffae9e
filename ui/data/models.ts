/** Records of the local database as the repositories hand them out. */

/** One row of users. */
export interface User {
  id: number;
  name: string;
  /** UTC "YYYY-MM-DD HH:MM:SS", set by the database. */
  created_at: string;
  /** null while active; the UTC deactivation time otherwise. */
  deleted_at: string | null;
}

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
export interface PrescriptionInput {
  dispense_date?: string;
  confidence?: number | null;
  hospital?: string | null;
  department?: string | null;
  doctor?: string | null;
  issue_date?: string | null;
  patient_name?: string | null;
  patient_gender?: string | null;
  patient_birth_date?: string | null;
  patient_id_number?: string | null;
  prescription_no?: string | null;
  medications?: Medication[] | null;
  /** Bare file name inside images/; given on creation only. */
  image_path?: string | null;
  note?: string | null;
  paper_location?: string | null;
}

/** One record: every column, the lines decoded, plus the joined names and the local date. */
export interface PrescriptionRow {
  id: number;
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
  medications: Medication[] | null;
  image_path: string | null;
  note: string | null;
  paper_location: string | null;
  created_at: string;
  updated_at: string;
  deleted_at: string | null;
  created_by: number;
  updated_by: number;
  deleted_by: number | null;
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
