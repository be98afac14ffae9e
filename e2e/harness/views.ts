import { Type } from '@angular/core';

/**
 * The pieces of the interface that end-to-end tests drive on their own, by name
 * (`?view=<name>` in the harness address). Each view is a small host component of the test's
 * own that puts one piece on the page and exposes what the test needs on `window`.
 */
export const HARNESS_VIEWS: Record<string, () => Promise<Type<unknown>>> = {
  'roc-date-input': () => import('./roc-date-input.view').then((m) => m.RocDateInputView),
  'file-img': () => import('./file-img-view.component').then((m) => m.FileImgViewComponent),
  'image-viewer': () =>
    import('./image-viewer-view.component').then((m) => m.ImageViewerViewComponent),
  'prescription-fields': () =>
    import('./prescription-fields.view').then((m) => m.PrescriptionFieldsView),
  'records-seed': () => import('./records-seed.view').then((m) => m.RecordsSeedView),
  'records-search': () => import('./records-search.view').then((m) => m.RecordsSearchView),
  'detail-dialog': () => import('./detail-dialog.view').then((m) => m.DetailDialogView),
  'phone-panel': () =>
    import('./phone-panel-view.component').then((m) => m.PhonePanelViewComponent),
};
