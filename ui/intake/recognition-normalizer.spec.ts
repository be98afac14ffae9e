import type { Medication } from '../data/models';
import { emptyMedRow } from '../shared/form/form-model';
import type { RecognitionDraft } from '../shared/form/recognition-draft';
import {
  cleanInt,
  cleanText,
  ISO_DATE_PATTERN,
  LOW_CONFIDENCE,
  normalizeRecognition,
} from './recognition-normalizer';

const EMPTY_DRAFT: RecognitionDraft = {
  confidence: null,
  hospital: null,
  department: null,
  doctor: null,
  issue_date: null,
  patient_name: null,
  patient_gender: null,
  patient_birth_date: null,
  patient_id_number: null,
  prescription_no: null,
  medications: null,
};

const NO_LINE: Medication = { ...emptyMedRow(), total_quantity: null };

const ASPIRIN: Medication = {
  name: 'Aspirin',
  chinese_name: '阿斯匹靈',
  dosage: '100mg',
  frequency: 'QD',
  days: 7,
  total_quantity: '7',
};

const lowConfidence = (n: number) => `辨識信心偏低（${n}%），建議重新拍攝或仔細核對`;
const ISSUE_DATE_WARNING = '「開立日期」的辨識結果不是有效日期，已略過';
const BIRTH_DATE_WARNING = '「生日」的辨識結果不是有效日期，已略過';

describe('the text rule', () => {
  it.each<[unknown, string | null]>([
    [14, '14'],
    [1.5, '1.5'],
    [0, '0'],
    [-0, '0'],
    [-2.25, '-2.25'],
    [7.0, '7'],
    [0.1 + 0.2, '0.30000000000000004'],
    [1e-6, '0.000001'],
    [1e-7, '1e-7'],
    [123456789012345680000, '123456789012345680000'],
    [1e21, '1e+21'],
    ['  杏林醫院\u3000', '杏林醫院'],
    ['\ufeff\u00a0A B\r\n\t', 'A B'],
    ['\u2028\u2003x\u205f', 'x'],
    ['\u3000 \n', null],
    ['', null],
    [null, null],
    [undefined, null],
    [true, null],
    [false, null],
    [{ a: 1 }, null],
    [['x'], null],
  ])('%j gives %j', (value, expected) => {
    expect(cleanText(value)).toBe(expected);
  });
});

describe('the whole-number rule', () => {
  it.each<[unknown, number | null]>([
    [7, 7],
    [7.0, 7],
    [-3, -3],
    [0, 0],
    [7.5, null],
    ['7', null],
    [null, null],
    [undefined, null],
    [true, null],
    [[7], null],
  ])('%j gives %j', (value, expected) => {
    expect(cleanInt(value)).toBe(expected);
  });
});

describe('the date pattern', () => {
  it('matches the whole text with ASCII digits only', () => {
    expect(ISO_DATE_PATTERN.test('2024-01-05')).toBe(true);
    for (const text of [
      '2024-01-05\n',
      ' 2024-01-05',
      '２０２４-01-05',
      '٢٠٢٤-01-05',
      '24-01-05',
    ]) {
      expect(ISO_DATE_PATTERN.test(text)).toBe(false);
    }
  });
});

describe('normalizeRecognition', () => {
  it.each<[string, unknown, Partial<RecognitionDraft>, string[]]>([
    ['an empty object', {}, {}, []],
    ['a list instead of an object', [{ confidence: 0.1 }], {}, []],
    ['null', null, {}, []],
    ['a text', 'oops', {}, []],
    [
      'a confidence of 0.7, at the threshold',
      { confidence: LOW_CONFIDENCE },
      { confidence: 0.7 },
      [],
    ],
    ['a confidence of 0.69', { confidence: 0.69 }, { confidence: 0.69 }, [lowConfidence(69)]],
    [
      'a confidence of 0.699, shown rounded up',
      { confidence: 0.699 },
      { confidence: 0.699 },
      [lowConfidence(70)],
    ],
    ['a confidence of 0.65', { confidence: 0.65 }, { confidence: 0.65 }, [lowConfidence(65)]],
    ['a confidence of 0', { confidence: 0 }, { confidence: 0 }, [lowConfidence(0)]],
    ['a confidence of 1', { confidence: 1 }, { confidence: 1 }, []],
    ['a confidence of 1.2', { confidence: 1.2 }, {}, []],
    ['a confidence of -0.1', { confidence: -0.1 }, {}, []],
    ['a confidence sent as text', { confidence: '0.5' }, {}, []],
    [
      'an issue date with slashes',
      { common: { issue_date: '2024/01/05' } },
      {},
      [ISSUE_DATE_WARNING],
    ],
    ['an empty issue date', { common: { issue_date: '' } }, {}, []],
    ['a null issue date', { common: { issue_date: null } }, {}, []],
    [
      'a leading blank before a good date',
      { common: { issue_date: ' 2024-01-05' } },
      {},
      [ISSUE_DATE_WARNING],
    ],
    [
      'a month 13 and a day 40, which pass',
      { common: { issue_date: '2024-13-40' } },
      { issue_date: '2024-13-40' },
      [],
    ],
    [
      'a birth date sent as a number',
      { patient: { birth_date: 19500630 } },
      {},
      [BIRTH_DATE_WARNING],
    ],
    ['a birth date sent as true', { patient: { birth_date: true } }, {}, [BIRTH_DATE_WARNING]],
    ['a hospital sent as 123', { common: { hospital: 123 } }, { hospital: '123' }, []],
    ['a hospital sent as true', { common: { hospital: true } }, {}, []],
    ['a hospital of blanks', { common: { hospital: ' \u3000 ' } }, {}, []],
    ['a common group that is a text', { common: 'x', patient: [] }, {}, []],
    [
      'a common group that is a list, with a date in it',
      { common: [{ hospital: 'A', issue_date: 'bad' }] },
      {},
      [],
    ],
    [
      'medications holding null, 5 and an object',
      { medications: [null, 5, { name: '  A\u3000' }] },
      { medications: [{ ...NO_LINE, name: 'A' }] },
      [],
    ],
    [
      'medications holding a text, true and a list',
      { medications: ['x', true, []] },
      { medications: [NO_LINE] },
      [],
    ],
    ['medications that are an object', { medications: { name: 'A' } }, {}, []],
    ['medications of no usable element', { medications: [null, 'A'] }, {}, []],
    ['an empty medications list', { medications: [] }, {}, []],
    [
      'days 7.0 and 7 as text, quantity 14 as a number',
      {
        medications: [
          { days: 7.0, total_quantity: 14 },
          { days: '7', total_quantity: '14' },
        ],
      },
      {
        medications: [
          { ...NO_LINE, days: 7, total_quantity: '14' },
          { ...NO_LINE, total_quantity: '14' },
        ],
      },
      [],
    ],
    [
      'keys that name what every object inherits',
      { common: { constructor: 1 }, medications: [{ toString: 'x', name: 'hasOwnProperty' }] },
      { medications: [{ ...NO_LINE, name: 'hasOwnProperty' }] },
      [],
    ],
  ])('reads %s', (_, reply, fields, warnings) => {
    expect(normalizeRecognition(reply)).toEqual({
      draft: { ...EMPTY_DRAFT, ...fields },
      warnings,
    });
  });

  it('gives three warnings in order: confidence, issue date, birth date', () => {
    const { warnings } = normalizeRecognition({
      patient: { birth_date: '1950.06.30' },
      common: { issue_date: 20240105 },
      confidence: 0.5,
    });
    expect(warnings).toEqual([lowConfidence(50), ISSUE_DATE_WARNING, BIRTH_DATE_WARNING]);
  });

  it('reads a full reply into the draft fields in their order, ignoring other keys', () => {
    const { draft, warnings } = normalizeRecognition({
      confidence: 0.93,
      common: {
        hospital: '杏林醫院',
        department: '內科',
        doctor: '林醫師',
        issue_date: '2024-01-05',
        extra: 1,
      },
      patient: { name: '王小明', gender: '男', birth_date: '1950-06-30', id_number: 'A123456789' },
      prescription: { prescription_no: 'RX-1' },
      medications: [ASPIRIN],
      dispense_date: '2024-01-06',
      note: 'x',
      paper_location: 'y',
    });
    expect(Object.keys(draft)).toEqual(Object.keys(EMPTY_DRAFT));
    expect(draft).toEqual({
      confidence: 0.93,
      hospital: '杏林醫院',
      department: '內科',
      doctor: '林醫師',
      issue_date: '2024-01-05',
      patient_name: '王小明',
      patient_gender: '男',
      patient_birth_date: '1950-06-30',
      patient_id_number: 'A123456789',
      prescription_no: 'RX-1',
      medications: [ASPIRIN],
    });
    expect(warnings).toEqual([]);
  });
});
