/** Shared by the chooser and the administration, which show the same failure the same way. */
export const LIST_FAILED_PREFIX = '使用者名單載入失敗：';
