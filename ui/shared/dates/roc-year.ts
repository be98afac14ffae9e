import { trimText } from '../text';

/** The ROC calendar counts its years from 1912: ROC year = year of the common era - 1911. */
export const ROC_YEAR_OFFSET = 1911;

/**
 * The year as the interface shows it: a year after 1911 as its ROC year, an earlier one as it
 * is, since ROC year 0 and below mean nothing to the pharmacist.
 */
export function shownYear(year: number): number {
  return year > ROC_YEAR_OFFSET ? year - ROC_YEAR_OFFSET : year;
}

/**
 * Typed date text with its leading year read as a ROC year when it is below 1911 ("113-1-5"
 * becomes "2024-1-5"); a year of 1911 or more is taken as a year of the common era. Only the
 * year run (at most four digits) changes, so the date parser still judges the rest.
 */
export function commonEraText(typed: string): string {
  const text = trimText(typed);
  const run = /^\d{1,4}/.exec(text)?.[0];
  if (run === undefined) {
    return text;
  }
  const year = Number(run);
  return year < ROC_YEAR_OFFSET ? String(year + ROC_YEAR_OFFSET) + text.slice(run.length) : text;
}

/**
 * A date as the ROC date input writes it: the shown year as a plain number, then the month
 * and day of two digits ("113-01-05", "1911-10-10").
 */
export function rocDateText(date: Date): string {
  const month = String(date.getMonth() + 1).padStart(2, '0');
  const day = String(date.getDate()).padStart(2, '0');
  return `${shownYear(date.getFullYear())}-${month}-${day}`;
}
