import type { Medication, PrescriptionInput, PrescriptionRow } from '../../data/models';
import { formatIsoDate, parseIsoDate } from '../dates/iso-date';
import { trimmedOrNull, trimText } from '../text';
import { PRESCRIPTION_FIELDS, type PrescriptionFieldKey } from './prescription-fields';
import type { RecognitionDraft } from './recognition-draft';

export type DateFieldKey = 'dispense_date' | 'issue_date' | 'patient_birth_date';
export type TextFieldKey = Exclude<PrescriptionFieldKey, DateFieldKey>;

/** The values as the field grid's controls edit them: dates as local calendar dates. */
export type PrescriptionForm = { [K in DateFieldKey]: Date | null } & {
  [K in TextFieldKey]: string | null;
} & {
  note: string | null;
  /** Carried through and shown, never edited. */
  confidence: number | null;
};

/** A medication line as the grid edits it; the quantity is a number here and text in storage. */
export interface MedRow {
  name: string | null;
  chinese_name: string | null;
  dosage: string | null;
  frequency: string | null;
  days: number | null;
  total_quantity: number | null;
}

/** The editable state of one record; the screen that made it owns it, the grid edits it. */
export interface PrescriptionFormModel {
  form: PrescriptionForm;
  medRows: MedRow[];
}

/**
 * What fromFormModel gives: every key that a record's editor writes. The dispensing date is
 * null only while it is missing, which the screens refuse to store (missingRequired).
 */
export type PrescriptionFormValues = Required<
  Omit<PrescriptionInput, 'image_path' | 'dispense_date'>
> & { dispense_date: string | null };

export function emptyMedRow(): MedRow {
  return {
    name: null,
    chinese_name: null,
    dosage: null,
    frequency: null,
    days: null,
    total_quantity: null,
  };
}

function textOf(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function numberOf(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

const DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

/** The number a stored quantity denotes ("14", " 0.5 ", also "1e-7" as written back); else null. */
function quantityOf(value: unknown): number | null {
  if (typeof value === 'number') {
    return numberOf(value);
  }
  const text = trimText(textOf(value));
  return DECIMAL.test(text) ? numberOf(Number(text)) : null;
}

function medRowOf(line: Partial<Medication>): MedRow {
  return {
    name: textOf(line.name),
    chinese_name: textOf(line.chinese_name),
    dosage: textOf(line.dosage),
    frequency: textOf(line.frequency),
    days: numberOf(line.days),
    total_quantity: quantityOf(line.total_quantity),
  };
}

/** A new model of a stored record, of a recognition draft, or an empty one; it shares nothing. */
export function toFormModel(
  source?: PrescriptionRow | RecognitionDraft | null,
): PrescriptionFormModel {
  const values = (source ?? {}) as Partial<Record<string, unknown>>;
  const form = {
    note: textOf(values['note']),
    confidence: numberOf(values['confidence']),
  } as PrescriptionForm;
  const fields = form as Record<PrescriptionFieldKey, Date | string | null>;
  for (const field of PRESCRIPTION_FIELDS) {
    const value = textOf(values[field.key]);
    fields[field.key] = field.type === 'date' ? parseIsoDate(value) : value;
  }
  const lines = values['medications'];
  const medRows = Array.isArray(lines)
    ? lines.filter((line) => typeof line === 'object' && line !== null).map(medRowOf)
    : [];
  return { form, medRows };
}

function medicationOf(row: MedRow): Medication {
  return {
    name: trimmedOrNull(row.name),
    chinese_name: trimmedOrNull(row.chinese_name),
    dosage: trimmedOrNull(row.dosage),
    frequency: trimmedOrNull(row.frequency),
    days: numberOf(row.days),
    // String() writes the shortest text that reads back as the same number: 2.5, 7, 0.
    total_quantity: numberOf(row.total_quantity) === null ? null : String(row.total_quantity),
  };
}

/** The values to store, trimmed, with empty lines dropped; the model is left as it is. */
export function fromFormModel(model: PrescriptionFormModel): PrescriptionFormValues {
  const { form } = model;
  const values: Record<string, unknown> = {
    note: trimmedOrNull(form.note),
    confidence: numberOf(form.confidence),
  };
  for (const field of PRESCRIPTION_FIELDS) {
    const value = form[field.key];
    values[field.key] =
      field.type === 'date'
        ? formatIsoDate(value instanceof Date ? value : null)
        : trimmedOrNull(textOf(value));
  }
  const lines = model.medRows
    .map(medicationOf)
    .filter((line) => Object.values(line).some((v) => v !== null));
  values['medications'] = lines.length > 0 ? lines : null;
  return values as PrescriptionFormValues;
}

/** The labels of the required fields still empty, in display order. */
export function missingRequired(model: PrescriptionFormModel): string[] {
  return PRESCRIPTION_FIELDS.filter((field) => field.required)
    .filter((field) => {
      const value = model.form[field.key];
      return field.type === 'date'
        ? !(value instanceof Date) || Number.isNaN(value.getTime())
        : trimmedOrNull(textOf(value)) === null;
    })
    .map((field) => field.label);
}
