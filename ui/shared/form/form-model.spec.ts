import type { Medication, PrescriptionRow } from '../../data/models';
import { formatIsoDate, parseIsoDate } from '../dates/iso-date';
import {
  emptyMedRow,
  fromFormModel,
  missingRequired,
  toFormModel,
  type MedRow,
  type PrescriptionFormModel,
} from './form-model';
import { PRESCRIPTION_FIELDS } from './prescription-fields';
import type { RecognitionDraft } from './recognition-draft';

function line(values: Partial<Medication>): Medication {
  return { ...emptyMedRow(), total_quantity: null, ...values };
}

function row(values: Partial<PrescriptionRow> = {}): PrescriptionRow {
  return {
    id: 1,
    dispense_date: '2024-01-05',
    confidence: 0.8,
    hospital: '杏林醫院',
    department: '內科',
    doctor: '林醫師',
    issue_date: '2024-01-04',
    patient_name: '王小明',
    patient_gender: '男',
    patient_birth_date: '1950-06-30',
    patient_id_number: 'A123456789',
    prescription_no: 'RX-1',
    medications: [line({ name: 'Aspirin', days: 7, total_quantity: '14' })],
    image_path: 'a.jpg',
    note: '冷藏',
    paper_location: '櫃 A',
    created_at: '2024-01-05 08:00:00',
    updated_at: '2024-01-05 08:00:00',
    deleted_at: null,
    created_by: 1,
    updated_by: 1,
    deleted_by: null,
    created_by_name: '王',
    updated_by_name: '王',
    created_date: '2024-01-05',
    ...values,
  };
}

function draft(values: Partial<RecognitionDraft> = {}): RecognitionDraft {
  return {
    confidence: 0.66,
    hospital: ' 杏林 ',
    department: null,
    doctor: null,
    issue_date: '2024-13-40',
    patient_name: '王小明',
    patient_gender: null,
    patient_birth_date: null,
    patient_id_number: null,
    prescription_no: null,
    medications: null,
    ...values,
  };
}

function withLines(...medRows: MedRow[]): PrescriptionFormModel {
  const model = toFormModel(row());
  model.medRows = medRows;
  return model;
}

describe('PRESCRIPTION_FIELDS', () => {
  it('lists the eleven fields in display order with the three required ones', () => {
    expect(PRESCRIPTION_FIELDS.map((f) => f.key)).toEqual([
      'dispense_date',
      'issue_date',
      'hospital',
      'department',
      'doctor',
      'prescription_no',
      'patient_name',
      'patient_gender',
      'patient_birth_date',
      'patient_id_number',
      'paper_location',
    ]);
    expect(PRESCRIPTION_FIELDS.filter((f) => f.type === 'date').map((f) => f.label)).toEqual([
      '調劑日期',
      '開立日期',
      '生日',
    ]);
    expect(PRESCRIPTION_FIELDS.filter((f) => f.required).map((f) => f.label)).toEqual([
      '調劑日期',
      '醫院名稱',
      '病患姓名',
    ]);
  });
});

describe('toFormModel', () => {
  it('of nothing gives every value empty and no lines', () => {
    for (const model of [toFormModel(), toFormModel(null)]) {
      expect(Object.values(model.form).every((v) => v === null)).toBe(true);
      expect(Object.keys(model.form)).toHaveLength(13);
      expect(model.medRows).toEqual([]);
    }
  });

  it('takes a stored record: dates as local days, texts as they are, quantities as numbers', () => {
    const model = toFormModel(
      row({
        department: '',
        doctor: '  林 ',
        medications: [
          line({ name: 'A', total_quantity: '1.50' }),
          line({ total_quantity: ' 0.5 ' }),
          line({ total_quantity: '' }),
          line({ total_quantity: '兩盒' }),
          line({ total_quantity: '0x10' }),
          line({ days: 0, total_quantity: '-2' }),
        ],
      }),
    );
    expect(model.form.dispense_date).toEqual(new Date(2024, 0, 5));
    expect(model.form.issue_date).toEqual(new Date(2024, 0, 4));
    expect(model.form).toMatchObject({
      department: '',
      doctor: '  林 ',
      note: '冷藏',
      confidence: 0.8,
      paper_location: '櫃 A',
    });
    expect(model.medRows.map((r) => r.total_quantity)).toEqual([1.5, 0.5, null, null, null, -2]);
    expect(model.medRows[5].days).toBe(0);
  });

  it('takes a draft, leaving the dispensing date, the paper location and the note empty', () => {
    const model = toFormModel(
      draft({ medications: [line({ name: 'B', days: 3, total_quantity: '三顆' })] }),
    );
    expect(model.form).toMatchObject({
      dispense_date: null,
      paper_location: null,
      note: null,
      confidence: 0.66,
      hospital: ' 杏林 ',
      // the normaliser lets a month 13 through; the model holds no date for it
      issue_date: null,
    });
    expect(model.medRows).toEqual([{ ...emptyMedRow(), name: 'B', days: 3 }]);
  });

  it('shares nothing with its source', () => {
    const source = row();
    const before = structuredClone(source);
    const model = toFormModel(source);
    model.form.hospital = 'x';
    model.form.dispense_date!.setDate(9);
    model.medRows[0].name = 'y';
    model.medRows.push(emptyMedRow());
    expect(source).toEqual(before);
    expect(toFormModel(source).form.dispense_date).toEqual(new Date(2024, 0, 5));
  });
});

describe('fromFormModel', () => {
  it('writes back what it read, unchanged, under the keys of a write', () => {
    const source = row();
    const keys = [...PRESCRIPTION_FIELDS.map((f) => f.key), 'note', 'confidence', 'medications'];
    expect(fromFormModel(toFormModel(source))).toEqual(
      Object.fromEntries(keys.map((key) => [key, source[key as keyof PrescriptionRow]])),
    );
  });

  it('trims texts and writes blank ones as no value, leaving the model alone', () => {
    const model = toFormModel(row());
    model.form.hospital = '\u3000 \u00a0';
    model.form.patient_name = '\n 王小明\u3000';
    model.form.note = '   ';
    model.form.doctor = '';
    const before = structuredClone(model);
    expect(fromFormModel(model)).toMatchObject({
      hospital: null,
      patient_name: '王小明',
      note: null,
      doctor: null,
    });
    expect(model).toEqual(before);
  });

  it.each<[string, MedRow[], Medication[] | null]>([
    ['keeps a line holding only days 0', [{ ...emptyMedRow(), days: 0 }], [line({ days: 0 })]],
    [
      'drops lines that are empty after trimming, keeping the order of the rest',
      [
        { ...emptyMedRow(), name: ' A ' },
        emptyMedRow(),
        { ...emptyMedRow(), dosage: '\u3000', frequency: ' ' },
        { ...emptyMedRow(), frequency: 'TID' },
      ],
      [line({ name: 'A' }), line({ frequency: 'TID' })],
    ],
    ['gives no list rather than an empty one', [emptyMedRow(), emptyMedRow()], null],
    ['gives no list for no lines', [], null],
    [
      'writes quantities as their shortest decimal text',
      [2.5, 7, 0, 1.5, 0.1 + 0.2, -3].map((q) => ({ ...emptyMedRow(), total_quantity: q })),
      ['2.5', '7', '0', '1.5', '0.30000000000000004', '-3'].map((q) => line({ total_quantity: q })),
    ],
    [
      'drops a quantity that is no number (an emptied number input)',
      [{ ...emptyMedRow(), name: 'A', total_quantity: NaN, days: NaN }],
      [line({ name: 'A' })],
    ],
  ])('%s', (_, medRows, expected) => {
    expect(fromFormModel(withLines(...medRows)).medications).toEqual(expected);
  });

  it('turns a stored quantity of 1.50 into 1.5 both ways', () => {
    const model = toFormModel(row({ medications: [line({ total_quantity: '1.50' })] }));
    expect(model.medRows[0].total_quantity).toBe(1.5);
    expect(fromFormModel(model).medications).toEqual([line({ total_quantity: '1.5' })]);
  });
});

describe('missingRequired', () => {
  function changed(change: (m: PrescriptionFormModel) => void): PrescriptionFormModel {
    const model = toFormModel(row());
    change(model);
    return model;
  }

  it.each<[string, PrescriptionFormModel, string[]]>([
    ['nothing of a complete record', toFormModel(row()), []],
    [
      'the three labels of an empty model in table order',
      toFormModel(),
      ['調劑日期', '醫院名稱', '病患姓名'],
    ],
    [
      'blank texts and a missing date',
      changed((m) => {
        m.form.dispense_date = null;
        m.form.patient_name = '\u3000\u3000';
      }),
      ['調劑日期', '病患姓名'],
    ],
    [
      'an invalid date, but not an empty optional field',
      changed((m) => {
        m.form.dispense_date = new Date(NaN);
        m.form.issue_date = null;
        m.form.doctor = null;
      }),
      ['調劑日期'],
    ],
  ])('lists %s', (_, model, expected) => {
    expect(missingRequired(model)).toEqual(expected);
  });
});

describe('the ISO date text', () => {
  it.each<[string | null | undefined, [number, number, number] | null]>([
    ['2024-01-05', [2024, 1, 5]],
    ['2024-02-29', [2024, 2, 29]],
    ['0050-07-01', [50, 7, 1]],
    ['2024-1-5', [2024, 1, 5]],
    ['2023-02-29', null],
    ['2024-02-30', null],
    ['2024-13-01', null],
    ['2024-00-10', null],
    ['2024-04-31', null],
    ['2024/01/05', null],
    [' 2024-01-05', null],
    ['2024-01-05 10:00:00', null],
    ['', null],
    [null, null],
    [undefined, null],
  ])('%j names the day %j', (text, day) => {
    const date = parseIsoDate(text);
    expect(date && [date.getFullYear(), date.getMonth() + 1, date.getDate()]).toEqual(day);
  });

  it('is written from the local year, month and day', () => {
    expect(formatIsoDate(new Date(2024, 0, 5))).toBe('2024-01-05');
    expect(formatIsoDate(new Date(2024, 11, 31, 23, 59))).toBe('2024-12-31');
    expect(formatIsoDate(parseIsoDate('0999-10-10'))).toBe('999-10-10');
    expect(formatIsoDate(null)).toBeNull();
    expect(formatIsoDate(new Date(NaN))).toBeNull();
  });
});
