import { ChangeDetectionStrategy, Component, computed, inject, input } from '@angular/core';
import { ButtonModule } from 'primeng/button';
import { PrescriptionService } from '../../data/prescription.service';
import { BusyAction } from '../../shared/busy-action';
import { parseIsoDate, formatIsoDate } from '../../shared/dates/iso-date';
import { errorText } from '../../shared/error-text';
import {
  fromFormModel,
  missingRequired,
  toFormModel,
  type PrescriptionFormModel,
} from '../../shared/form/form-model';
import type { RecognitionDraft } from '../../shared/form/recognition-draft';
import { ImageViewerComponent } from '../../shared/image-viewer/image-viewer.component';
import { PrescriptionFieldsComponent } from '../../shared/prescription-fields/prescription-fields.component';
import { OcrJobService, type OcrJobImage } from '../ocr-job.service';

export const SAVE_FAILED_PREFIX = '入庫失敗：';

/** An image's first model: the draft's values (none by hand) dispensed on the day it is built. */
export function newReviewModel(draft: RecognitionDraft | null, now: Date): PrescriptionFormModel {
  const model = toFormModel(draft);
  model.form.dispense_date = parseIsoDate(formatIsoDate(now));
  return model;
}

/**
 * One recognised image beside the form that completes its record. The model lives in the job
 * service, so edits outlast tab switches and the screen's re-creation; storing locks the form
 * for the rest of the batch.
 *
 * Every finished image of a batch has its form on the page at once, so a form is checked only
 * when something of its own changes (OnPush), and its image is loaded only while its tab is
 * the selected one: a batch of large slips then holds one picture, not one per form.
 */
@Component({
  selector: 'app-ocr-review-form',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [ButtonModule, ImageViewerComponent, PrescriptionFieldsComponent],
  templateUrl: './ocr-review-form.component.html',
  styleUrl: './ocr-review-form.component.css',
})
export class OcrReviewFormComponent {
  private readonly svc = inject(PrescriptionService);
  private readonly ocr = inject(OcrJobService);
  private readonly action = new BusyAction();

  readonly image = input.required<OcrJobImage>();

  readonly img = computed(() => this.image());
  readonly model = computed(() => {
    const image = this.image();
    return this.ocr.getForm(image.index, () => newReviewModel(image.draft, new Date()));
  });
  readonly busy = this.action.busy;
  readonly errorMsg = this.action.error;
  readonly savedId = computed(() => this.ocr.savedIds().get(this.image().index));
  readonly locked = computed(() => this.savedId() !== undefined);
  readonly selected = computed(() => this.ocr.activeIndex() === this.image().index);

  /** Read at every check: the field grid edits the model in place, not through a signal. */
  get missing(): string[] {
    return missingRequired(this.model());
  }

  async save(): Promise<void> {
    if (this.locked()) {
      return;
    }
    const values = fromFormModel(this.model());
    const dispenseDate = values.dispense_date;
    if (this.missing.length > 0 || !dispenseDate) {
      return;
    }
    const { index, image_path } = this.image();
    await this.action.run(
      async () => {
        const row = await this.svc.create({ ...values, dispense_date: dispenseDate, image_path });
        this.ocr.markSaved(index, row.id);
      },
      (error) => SAVE_FAILED_PREFIX + errorText(error),
    );
  }
}
