import { Component, inject } from '@angular/core';
import { ConfirmDialogModule } from 'primeng/confirmdialog';
import type { PrescriptionPage, PrescriptionQuery } from '../../ui/data/models';
import { PrescriptionService } from '../../ui/data/prescription.service';
import { PrescriptionSearchComponent } from '../../ui/records/prescription-search.component';

declare global {
  interface Window {
    recordsList?: (query: PrescriptionQuery) => Promise<PrescriptionPage>;
  }
}

/**
 * The search screen beside the repository it reads through, in one page: a benchmark compares
 * a press of its buttons with the repository's own listing of the same query.
 */
@Component({
  selector: 'app-records-search-view',
  imports: [ConfirmDialogModule, PrescriptionSearchComponent],
  template: `
    <app-prescription-search />
    <p-confirmdialog />
  `,
})
export class RecordsSearchView {
  constructor() {
    const prescriptions = inject(PrescriptionService);
    window.recordsList = (query) => prescriptions.list(query);
  }
}
