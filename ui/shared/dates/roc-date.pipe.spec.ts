import { LocalTimePipe, localTime } from './local-time.pipe';
import { RocDatePipe, rocDate } from './roc-date.pipe';

describe('rocDate', () => {
  it.each<[string | null | undefined, string | null]>([
    ['', ''],
    [null, null],
    [undefined, null],
    ['2025-03-04', '114-03-04'],
    ['1912-01-01', '1-01-01'],
    ['1911-12-31', '1911-12-31'],
    ['0999-01-01', '0999-01-01'],
    ['2025-03-04 18:22', '114-03-04 18:22'],
    ['114-03-04', '114-03-04'],
    ['2025/03/04', '2025/03/04'],
    ['12025-03-04', '12025-03-04'],
    ['2025-', '114-'],
  ])('%j gives %j', (stored, shown) => {
    expect(rocDate(stored)).toBe(shown);
    expect(new RocDatePipe().transform(stored)).toBe(shown);
  });
});

describe('localTime', () => {
  it.each<[string | null | undefined, string | null]>([
    ['', ''],
    [null, null],
    [undefined, null],
    ['2025-03-04', '2025-03-04'],
    ['2025-03-04 10:22:05.123', '2025-03-04 10:22:05.123'],
    ['2025-03-04T10:22:05Z', '2025-03-04T10:22:05Z'],
    ['2025-03-04 10:22+08:00', '2025-03-04 10:22+08:00'],
    ['2025-03-04  10:22', '2025-03-04  10:22'],
    ['2025-3-4 10:22', '2025-3-4 10:22'],
  ])('leaves %j as %j', (stored, shown) => {
    expect(localTime(stored)).toBe(shown);
    expect(new LocalTimePipe().transform(stored)).toBe(shown);
  });

  it('always writes five parts and never seconds', () => {
    for (const stored of ['2025-03-04 10:22:59', '2025-03-04T00:00', '1999-12-31 23:59:59']) {
      expect(localTime(stored)).toMatch(/^\d+-\d{2}-\d{2} \d{2}:\d{2}$/);
    }
  });
});
