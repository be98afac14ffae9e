/**
 * The whole local schema in one place. Every open runs these CREATE ... IF NOT EXISTS
 * statements again, so an existing database is left as it is; there is no version table and
 * no migration on this side (schema changes belong to the native host).
 */
export const BASE_SCHEMA_SQL = `
-- Pharmacists. Rows are never deleted; the audit columns of prescriptions point at them, so
-- deactivation only sets deleted_at (NULL = active). Names need not be unique.
CREATE TABLE IF NOT EXISTS users (
  id         INTEGER PRIMARY KEY AUTOINCREMENT, -- AUTOINCREMENT: an id is never handed out twice
  name       TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT (datetime('now')), -- UTC, "YYYY-MM-DD HH:MM:SS"
  deleted_at TEXT
);

-- One filed prescription slip. The recognised columns follow the platform's output; note and
-- paper_location are local only. Soft delete: deleted_at/deleted_by set; rows stay.
CREATE TABLE IF NOT EXISTS prescriptions (
  id                 INTEGER PRIMARY KEY AUTOINCREMENT,
  dispense_date      TEXT NOT NULL,  -- YYYY-MM-DD; confirmed by the pharmacist, never recognised
  confidence         REAL,           -- 0..1; NULL when entered by hand
  hospital           TEXT,
  department         TEXT,
  doctor             TEXT,
  issue_date         TEXT,           -- YYYY-MM-DD
  patient_name       TEXT,
  patient_gender     TEXT,
  patient_birth_date TEXT,           -- YYYY-MM-DD
  patient_id_number  TEXT,
  prescription_no    TEXT,
  medications        TEXT,           -- compact JSON array of lines; NULL when there are none
  image_path         TEXT,           -- bare file name inside images/; no folder part
  note               TEXT,
  paper_location     TEXT,
  created_at         TEXT NOT NULL DEFAULT (datetime('now')),
  updated_at         TEXT NOT NULL DEFAULT (datetime('now')),
  deleted_at         TEXT,
  created_by         INTEGER NOT NULL REFERENCES users (id),
  updated_by         INTEGER NOT NULL REFERENCES users (id),
  deleted_by         INTEGER REFERENCES users (id)
);

-- Lookups of the search screen; none is unique.
CREATE INDEX IF NOT EXISTS ix_prescriptions_dispense_date ON prescriptions (dispense_date);
CREATE INDEX IF NOT EXISTS ix_prescriptions_patient_name ON prescriptions (patient_name);
CREATE INDEX IF NOT EXISTS ix_prescriptions_patient_id_number ON prescriptions (patient_id_number);
CREATE INDEX IF NOT EXISTS ix_prescriptions_hospital ON prescriptions (hospital);
CREATE INDEX IF NOT EXISTS ix_prescriptions_prescription_no ON prescriptions (prescription_no);
`;

/**
 * Splits a schema text into single statements: the host's execute prepares exactly one
 * statement per call. Comments go first, so a ";" inside one cannot cut a statement.
 */
export function splitSqlStatements(text: string): string[] {
  return text
    .replace(/--[^\n]*/g, '')
    .split(';')
    .map((part) => part.trim())
    .filter((part) => part !== '');
}

export const SCHEMA_STATEMENTS: readonly string[] = splitSqlStatements(BASE_SCHEMA_SQL);
