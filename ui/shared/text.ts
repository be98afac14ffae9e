/**
 * What counts as white space at the ends of what the pharmacist types: the code points with
 * Unicode's White_Space property, plus U+FEFF (a byte order mark pasted from another program).
 * Written out so that the set does not follow the engine's Unicode data; the language's own
 * trim() keeps U+0085, for one.
 */
const TRIMMED =
  /[\u0009-\u000D\u0020\u0085\u00A0\u1680\u2000-\u200A\u2028\u2029\u202F\u205F\u3000\uFEFF]/;

/** The text without white space at both ends; every trimmed character lies in the BMP. */
export function trimText(value: string | null | undefined): string {
  const text = value ?? '';
  let start = 0;
  let end = text.length;
  while (start < end && TRIMMED.test(text[start])) {
    start++;
  }
  while (end > start && TRIMMED.test(text[end - 1])) {
    end--;
  }
  return text.slice(start, end);
}

/** The trimmed text, or null when nothing is left: an empty entry counts as no value. */
export function trimmedOrNull(value: string | null | undefined): string | null {
  const text = trimText(value);
  return text === '' ? null : text;
}
