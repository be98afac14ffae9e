/**
 * Trimming of what the pharmacist types. String.prototype.trim() removes exactly the white
 * space that Unicode defines plus the line terminators, which includes the no-break space
 * U+00A0, the ideographic space U+3000 and U+FEFF.
 */
export function trimText(value: string | null | undefined): string {
  return (value ?? '').trim();
}

/** The trimmed text, or null when nothing is left: an empty entry counts as no value. */
export function trimmedOrNull(value: string | null | undefined): string | null {
  const text = trimText(value);
  return text === '' ? null : text;
}
