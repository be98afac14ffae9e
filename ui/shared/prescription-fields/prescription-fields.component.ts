import { ChangeDetectionStrategy, Component, input } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ButtonModule } from 'primeng/button';
import { InputNumberModule } from 'primeng/inputnumber';
import { TextareaModule } from 'primeng/textarea';
import { RocDateInputComponent } from '../dates/roc-date-input.component';
import { emptyMedRow, type PrescriptionFormModel } from '../form/form-model';
import { PRESCRIPTION_FIELDS, type PrescriptionFieldKey } from '../form/prescription-fields';

/** The medication line's text inputs, in column order; its numbers follow them. */
const MED_TEXT_KEYS = ['name', 'chinese_name', 'dosage', 'frequency'] as const;

export const MED_COLUMNS = ['藥品名稱', '中文名', '劑量', '頻率', '天數', '總量'] as const;

/** "辨識信心：" shows this; a record without a confidence shows nothing. */
export function confidenceText(confidence: number | null | undefined): string | null {
  return typeof confidence === 'number' && Number.isFinite(confidence)
    ? `${Math.round(confidence * 100)}%`
    : null;
}

/**
 * The one editor of a record's values, for the review form and the record detail dialog. It
 * writes straight into the model it was given, so the host sees every change at once; it
 * checks and stores nothing.
 *
 * Its text inputs are plain inputs in the kit's text classes: the kit's text directive checks
 * the whole grid again once per input as the grid first renders, which made a review form cost
 * about a second to build.
 */
@Component({
  selector: 'app-prescription-fields',
  imports: [ButtonModule, FormsModule, InputNumberModule, RocDateInputComponent, TextareaModule],
  templateUrl: './prescription-fields.component.html',
  styleUrl: './prescription-fields.component.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class PrescriptionFieldsComponent {
  readonly model = input.required<PrescriptionFormModel>();
  readonly disabled = input(false);

  protected readonly fields = PRESCRIPTION_FIELDS;
  protected readonly medColumns = MED_COLUMNS;
  protected readonly medTextKeys = MED_TEXT_KEYS;

  get confidenceText(): string | null {
    return confidenceText(this.model().form.confidence);
  }

  protected dateOf(key: PrescriptionFieldKey): Date | null {
    return this.model().form[key] as Date | null;
  }

  protected setValue(key: PrescriptionFieldKey, value: Date | string | null): void {
    (this.model().form as Record<PrescriptionFieldKey, Date | string | null>)[key] = value;
  }

  addMed(): void {
    this.model().medRows.push(emptyMedRow());
  }

  removeMed(index: number): void {
    this.model().medRows.splice(index, 1);
  }
}
