import { Pipe, PipeTransform } from '@angular/core';
import { ROC_YEAR_OFFSET } from './roc-year';

/**
 * A stored date (or date and time) with its leading four-digit year shown as a ROC year;
 * anything that does not begin with "YYYY-" is shown as it is.
 */
export function rocDate(value: string | null | undefined): string | null {
  if (value === null || value === undefined) {
    return null;
  }
  const year = /^(\d{4})-/.exec(value)?.[1];
  if (year === undefined || Number(year) <= ROC_YEAR_OFFSET) {
    return value;
  }
  return String(Number(year) - ROC_YEAR_OFFSET) + value.slice(year.length);
}

@Pipe({ name: 'rocDate' })
export class RocDatePipe implements PipeTransform {
  transform(value: string | null | undefined): string | null {
    return rocDate(value);
  }
}
