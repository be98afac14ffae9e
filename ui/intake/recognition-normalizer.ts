import type { Medication } from '../data/models';
import type { RecognitionDraft } from '../shared/form/recognition-draft';
import { trimmedOrNull } from '../shared/text';

/** Below this confidence the pharmacist is asked to take the photo again or check closely. */
export const LOW_CONFIDENCE = 0.7;

/** A whole text of four, two and two ASCII digits; the calendar is not consulted. */
export const ISO_DATE_PATTERN = /^\d{4}-\d{2}-\d{2}$/;

export interface RecognitionOutcome {
  draft: RecognitionDraft;
  /** At most three, in this order: low confidence, issue date, birth date. */
  warnings: string[];
}

type Group = Record<string, unknown>;

function isGroup(value: unknown): value is Group {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Own keys only: a key such as "constructor" must not reach into the prototype. */
function read(group: Group, key: string): unknown {
  return Object.hasOwn(group, key) ? group[key] : undefined;
}

function groupOf(value: unknown): Group {
  return isGroup(value) ? value : {};
}

/**
 * A recognised value as text: a number as its shortest decimal text (exponent notation
 * outside 1e-6 .. 1e21, as JavaScript writes numbers), a text trimmed; anything else null.
 */
export function cleanText(value: unknown): string | null {
  if (typeof value === 'number') {
    return Number.isFinite(value) ? String(value) : null;
  }
  return typeof value === 'string' ? trimmedOrNull(value) : null;
}

/** A number without a fractional part (7 and 7.0 alike); anything else, text included, null. */
export function cleanInt(value: unknown): number | null {
  return typeof value === 'number' && Number.isInteger(value) ? value : null;
}

function cleanDate(value: unknown, label: string, warnings: string[]): string | null {
  if (value === undefined || value === null || value === '') {
    return null;
  }
  if (typeof value === 'string' && ISO_DATE_PATTERN.test(value)) {
    return value;
  }
  warnings.push(`「${label}」的辨識結果不是有效日期，已略過`);
  return null;
}

function cleanConfidence(value: unknown, warnings: string[]): number | null {
  if (typeof value !== 'number' || !(value >= 0 && value <= 1)) {
    return null;
  }
  if (value < LOW_CONFIDENCE) {
    // Math.round rounds halves upwards; 0.699 * 100 is 69.899..., so it shows as 70%.
    warnings.push(`辨識信心偏低（${Math.round(value * 100)}%），建議重新拍攝或仔細核對`);
  }
  return value;
}

function medicationOf(element: Group): Medication {
  return {
    name: cleanText(read(element, 'name')),
    chinese_name: cleanText(read(element, 'chinese_name')),
    dosage: cleanText(read(element, 'dosage')),
    frequency: cleanText(read(element, 'frequency')),
    days: cleanInt(read(element, 'days')),
    total_quantity: cleanText(read(element, 'total_quantity')),
  };
}

function medicationsOf(value: unknown): Medication[] | null {
  if (!Array.isArray(value)) {
    return null;
  }
  // A list inside the list stands for an object without keys: a line of six nones.
  const lines = value
    .filter((element) => Array.isArray(element) || isGroup(element))
    .map((element) => medicationOf(isGroup(element) ? element : {}));
  return lines.length > 0 ? lines : null;
}

/**
 * What the recognition platform sent for one slip, as a draft holding only values of the
 * right kind, with warnings for the pharmacist. Trusts nothing in the reply and never throws.
 */
export function normalizeRecognition(recognition: unknown): RecognitionOutcome {
  const warnings: string[] = [];
  const reply = groupOf(recognition);
  const confidence = cleanConfidence(read(reply, 'confidence'), warnings);
  const common = groupOf(read(reply, 'common'));
  const patient = groupOf(read(reply, 'patient'));
  const prescription = groupOf(read(reply, 'prescription'));
  const medications = medicationsOf(read(reply, 'medications'));
  const draft: RecognitionDraft = {
    confidence,
    hospital: cleanText(read(common, 'hospital')),
    department: cleanText(read(common, 'department')),
    doctor: cleanText(read(common, 'doctor')),
    issue_date: cleanDate(read(common, 'issue_date'), '開立日期', warnings),
    patient_name: cleanText(read(patient, 'name')),
    patient_gender: cleanText(read(patient, 'gender')),
    patient_birth_date: cleanDate(read(patient, 'birth_date'), '生日', warnings),
    patient_id_number: cleanText(read(patient, 'id_number')),
    prescription_no: cleanText(read(prescription, 'prescription_no')),
    medications,
  };
  return { draft, warnings };
}
