/**
 * Calendar dates cross storage and the host as "YYYY-MM-DD" text; inside the interface a date
 * is the local midnight that begins the day. Both directions use local getters and setters
 * only, so that no time zone can move a date by a day.
 */

/** The date's local day as year-month-day text; null for no date or an invalid one. */
export function formatIsoDate(date: Date | null | undefined): string | null {
  if (!date || Number.isNaN(date.getTime())) {
    return null;
  }
  const month = String(date.getMonth() + 1).padStart(2, '0');
  const day = String(date.getDate()).padStart(2, '0');
  return `${date.getFullYear()}-${month}-${day}`;
}

/** The local midnight of the day that the text names; null for no text or no real day. */
export function parseIsoDate(text: string | null | undefined): Date | null {
  const parts = /^(\d+)-(\d{1,2})-(\d{1,2})$/.exec(text ?? '');
  if (!parts) {
    return null;
  }
  const [year, month, day] = parts.slice(1).map(Number);
  // setFullYear, unlike the Date constructor, does not map years 0 to 99 onto the 1900s.
  const date = new Date(2000, 0, 1);
  date.setFullYear(year, month - 1, day);
  const isThatDay =
    date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day;
  return isThatDay ? date : null;
}
