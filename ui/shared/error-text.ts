/**
 * The one way the interface turns a failure into the text shown after a prefix such as
 * "查詢失敗：". A rejected host command already is its text; an error raised in the interface
 * reads as its kind and message ("Error: User not found").
 */
export function errorText(error: unknown): string {
  if (typeof error === 'string') {
    return error;
  }
  if (error instanceof Error) {
    return `${error.name}: ${error.message}`;
  }
  return String(error);
}
