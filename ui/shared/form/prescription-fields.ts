/** One field of a prescription record as every screen shows and checks it. */
export interface FieldDef {
  /** The column of prescriptions and the key in the form model and in a write. */
  key: PrescriptionFieldKey;
  label: string;
  type: 'date' | 'text';
  required?: boolean;
}

export type PrescriptionFieldKey =
  | 'dispense_date'
  | 'issue_date'
  | 'hospital'
  | 'department'
  | 'doctor'
  | 'prescription_no'
  | 'patient_name'
  | 'patient_gender'
  | 'patient_birth_date'
  | 'patient_id_number'
  | 'paper_location';

/** The eleven fields in display order, which is also the order of a list of missing fields. */
export const PRESCRIPTION_FIELDS: readonly FieldDef[] = [
  { key: 'dispense_date', label: '調劑日期', type: 'date', required: true },
  { key: 'issue_date', label: '開立日期', type: 'date' },
  { key: 'hospital', label: '醫院名稱', type: 'text', required: true },
  { key: 'department', label: '科別', type: 'text' },
  { key: 'doctor', label: '醫師', type: 'text' },
  { key: 'prescription_no', label: '處方箋號', type: 'text' },
  { key: 'patient_name', label: '病患姓名', type: 'text', required: true },
  { key: 'patient_gender', label: '性別', type: 'text' },
  { key: 'patient_birth_date', label: '生日', type: 'date' },
  { key: 'patient_id_number', label: '身分證字號', type: 'text' },
  { key: 'paper_location', label: '紙本位置', type: 'text' },
];
