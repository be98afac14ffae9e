import type { Medication } from '../../data/models';

/**
 * The recognised fields of one slip image, each of the right kind or null. The dispensing date,
 * the note and the paper location are the pharmacist's alone and never come from recognition.
 */
export interface RecognitionDraft {
  /** 0 to 1. */
  confidence: number | null;
  hospital: string | null;
  department: string | null;
  doctor: string | null;
  /** Four digits, "-", two, "-", two; not checked against the calendar. */
  issue_date: string | null;
  patient_name: string | null;
  patient_gender: string | null;
  patient_birth_date: string | null;
  patient_id_number: string | null;
  prescription_no: string | null;
  /** At least one line, or null. */
  medications: Medication[] | null;
}
