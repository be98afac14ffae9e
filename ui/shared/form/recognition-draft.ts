import type { PrescriptionRow } from '../../data/models';

/**
 * The recognised fields of one slip image, each of the right kind or null: the confidence
 * (0 to 1), the texts, the two dates as four, two and two digits (not checked against the
 * calendar) and at least one medication line or null. The dispensing date, the note and the
 * paper location are the pharmacist's alone and never come from recognition.
 */
export type RecognitionDraft = Pick<
  PrescriptionRow,
  | 'confidence'
  | 'hospital'
  | 'department'
  | 'doctor'
  | 'issue_date'
  | 'patient_name'
  | 'patient_gender'
  | 'patient_birth_date'
  | 'patient_id_number'
  | 'prescription_no'
  | 'medications'
>;
