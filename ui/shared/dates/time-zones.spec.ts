import type { PrescriptionRow } from '../../data/models';
import { fromFormModel, toFormModel } from '../form/form-model';
import type { RecognitionDraft } from '../form/recognition-draft';
import { formatIsoDate, parseIsoDate } from './iso-date';
import { localTime } from './local-time.pipe';
import { rocDate } from './roc-date.pipe';

/*
 * A date of the interface is a local calendar day, never an instant: whatever the machine's
 * zone, a stored day comes back as the same day. Node re-reads TZ when it is assigned, so each
 * zone is switched to in place and checked by its offset before anything runs under it.
 */
const ZONES: [zone: string, januaryOffsetMinutes: number][] = [
  ['Asia/Taipei', -480],
  ['America/Los_Angeles', 480],
  ['Pacific/Kiritimati', -840],
  ['Pacific/Pago_Pago', 660],
  // its clocks once sprang forward at midnight: 2018-11-04 began at 01:00
  ['America/Sao_Paulo', 180],
];

function useTimeZone(zone: string, januaryOffsetMinutes: number): void {
  let previous: string;
  beforeAll(() => {
    previous = Intl.DateTimeFormat().resolvedOptions().timeZone;
    process.env['TZ'] = zone;
    expect(new Date(2024, 0, 5).getTimezoneOffset()).toBe(januaryOffsetMinutes);
  });
  afterAll(() => {
    process.env['TZ'] = previous;
  });
}

const STORED_DAYS = [
  '2024-01-05',
  '1912-12-31',
  '1911-10-10',
  '2024-02-29',
  '2024-03-10',
  '2024-11-03',
  '2099-12-31',
  '2018-11-04',
];

/** Only the dates matter here; the form model reads a missing column as no value. */
function storedRow(day: string): PrescriptionRow {
  return {
    dispense_date: day,
    issue_date: day,
    patient_birth_date: '1950-06-30',
  } as PrescriptionRow;
}

describe.each(ZONES)('dates under %s', (zone, offset) => {
  useTimeZone(zone, offset);

  it.each(STORED_DAYS)('keeps the stored day %s through the form model', (day) => {
    const model = toFormModel(storedRow(day));
    const [year, month, date] = day.split('-').map(Number);
    const held = model.form.dispense_date!;
    expect([held.getFullYear(), held.getMonth() + 1, held.getDate()]).toEqual([year, month, date]);
    // held as the first moment of that local day
    expect(new Date(held.getTime() - 60_000).getDate()).not.toBe(date);

    const values = fromFormModel(model);
    expect(values.dispense_date).toBe(day);
    expect(values.issue_date).toBe(day);
    expect(values.patient_birth_date).toBe('1950-06-30');
  });

  it('keeps a recognised day and a day picked as a local date', () => {
    const draft = {
      issue_date: '2024-12-31',
      patient_birth_date: '2000-01-01',
    } as RecognitionDraft;
    const model = toFormModel(draft);
    // What the date picker hands over: the local midnight of the day picked.
    model.form.dispense_date = new Date(2025, 0, 1);
    expect(fromFormModel(model)).toMatchObject({
      dispense_date: '2025-01-01',
      issue_date: '2024-12-31',
      patient_birth_date: '2000-01-01',
    });
    expect(formatIsoDate(parseIsoDate('0099-03-01'))).toBe('99-03-01');
  });
});

describe('localTime shows a UTC timestamp in the local zone', () => {
  describe('at UTC+8', () => {
    useTimeZone('Asia/Taipei', -480);

    it.each([
      ['2025-03-04 10:22:05', '2025-03-04 18:22'],
      ['2025-03-04T10:22', '2025-03-04 18:22'],
      ['2025-03-04 10:22', '2025-03-04 18:22'],
      // across midnight, and past the end of a month and of a year
      ['2025-03-04 20:00:00', '2025-03-05 04:00'],
      ['2025-01-31 23:59:59', '2025-02-01 07:59'],
      ['2024-12-31 16:00:00', '2025-01-01 00:00'],
      // fields out of range carry over
      ['2025-01-32 00:00', '2025-02-01 08:00'],
      ['2025-02-28 24:30', '2025-03-01 08:30'],
    ])('%s gives %s', (stored, shown) => {
      expect(localTime(stored)).toBe(shown);
    });

    it('chains with rocDate as the detail dialog shows it', () => {
      expect(rocDate(localTime('2025-03-04 10:22:05'))).toBe('114-03-04 18:22');
      expect(rocDate(localTime('2025-03-04 20:00:00'))).toBe('114-03-05 04:00');
    });
  });

  describe('at UTC-8', () => {
    useTimeZone('America/Los_Angeles', 480);

    it('moves the day back across midnight', () => {
      expect(localTime('2025-03-01 05:00:00')).toBe('2025-02-28 21:00');
      expect(rocDate(localTime('2025-01-01 07:59'))).toBe('113-12-31 23:59');
    });
  });
});
