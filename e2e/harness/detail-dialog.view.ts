import { Component, signal } from '@angular/core';
import { ConfirmDialogModule } from 'primeng/confirmdialog';
import type { PrescriptionRow } from '../../ui/data/models';
import { PrescriptionDetailDialogComponent } from '../../ui/records/prescription-detail-dialog.component';

declare global {
  interface Window {
    detailDialogView?: { show(row: PrescriptionRow): void };
  }
}

/** The record detail dialog on its own, given a row from outside as the search screen does. */
@Component({
  selector: 'app-detail-dialog-view',
  imports: [ConfirmDialogModule, PrescriptionDetailDialogComponent],
  template: `
    <app-prescription-detail-dialog [prescription]="row()" [(visible)]="visible" />
    <p-confirmdialog />
  `,
})
export class DetailDialogView {
  protected readonly row = signal<PrescriptionRow | null>(null);
  protected readonly visible = signal(false);

  constructor() {
    window.detailDialogView = {
      show: (row) => {
        this.row.set(row);
        this.visible.set(true);
      },
    };
  }
}
