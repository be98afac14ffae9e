import { Pipe, PipeTransform } from '@angular/core';

const DATABASE_TIME = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?$/;

function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

/**
 * A database timestamp (UTC, as SQLite's datetime('now') writes it) as the machine's local
 * "YYYY-MM-DD HH:MM". Fields out of range carry over as calendar arithmetic does; any other
 * text is shown as it is.
 */
export function localTime(value: string | null | undefined): string | null {
  if (value === null || value === undefined) {
    return null;
  }
  const parts = DATABASE_TIME.exec(value);
  if (!parts) {
    return value;
  }
  const [year, month, day, hour, minute, second] = parts.slice(1).map((p) => Number(p ?? 0));
  // The setters, unlike Date.UTC, keep years 0 to 99 as they are.
  const instant = new Date(0);
  instant.setUTCFullYear(year, month - 1, day);
  instant.setUTCHours(hour, minute, second, 0);
  const date = `${instant.getFullYear()}-${twoDigits(instant.getMonth() + 1)}-${twoDigits(instant.getDate())}`;
  return `${date} ${twoDigits(instant.getHours())}:${twoDigits(instant.getMinutes())}`;
}

@Pipe({ name: 'localTime' })
export class LocalTimePipe implements PipeTransform {
  transform(value: string | null | undefined): string | null {
    return localTime(value);
  }
}
