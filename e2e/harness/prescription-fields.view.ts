import { Component, signal } from '@angular/core';
import { toFormModel, type PrescriptionFormModel } from '../../ui/shared/form/form-model';
import { PrescriptionFieldsComponent } from '../../ui/shared/prescription-fields/prescription-fields.component';

declare global {
  interface Window {
    prescriptionFields?: {
      /** A new model of the given record-like values (toFormModel), shown from now on. */
      load(values: Record<string, unknown> | null): void;
      setDisabled(disabled: boolean): void;
      /** The model as the grid left it, dates as ISO text of their local day. */
      read(): unknown;
    };
  }
}

function localDay(value: unknown): unknown {
  if (!(value instanceof Date)) {
    return value;
  }
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${value.getFullYear()}-${pad(value.getMonth() + 1)}-${pad(value.getDate())}`;
}

/** The field grid alone; the test hands it a model and reads the very object back. */
@Component({
  selector: 'app-prescription-fields-view',
  imports: [PrescriptionFieldsComponent],
  template: `<app-prescription-fields [model]="model()" [disabled]="disabled()" />`,
})
export class PrescriptionFieldsView {
  protected readonly model = signal<PrescriptionFormModel>(toFormModel());
  protected readonly disabled = signal(false);

  constructor() {
    window.prescriptionFields = {
      load: (values) => this.model.set(toFormModel(values as never)),
      setDisabled: (disabled) => this.disabled.set(disabled),
      read: () => {
        const { form, medRows } = this.model();
        return {
          form: Object.fromEntries(Object.entries(form).map(([k, v]) => [k, localDay(v)])),
          medRows: structuredClone(medRows),
        };
      },
    };
  }
}
