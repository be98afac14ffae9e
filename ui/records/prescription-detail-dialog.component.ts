import {
  Component,
  computed,
  effect,
  ErrorHandler,
  inject,
  input,
  model,
  output,
  signal,
  untracked,
} from '@angular/core';
import { ButtonModule } from 'primeng/button';
import { DialogModule } from 'primeng/dialog';
import type { PrescriptionRow } from '../data/models';
import { PrescriptionService } from '../data/prescription.service';
import { ConfirmService } from '../shared/confirm.service';
import { localTime } from '../shared/dates/local-time.pipe';
import { rocDate } from '../shared/dates/roc-date.pipe';
import {
  fromFormModel,
  missingRequired,
  toFormModel,
  type PrescriptionFormModel,
} from '../shared/form/form-model';
import { ImageViewerComponent } from '../shared/image-viewer/image-viewer.component';
import { IMAGES_DIR } from '../shared/images';
import { PrescriptionFieldsComponent } from '../shared/prescription-fields/prescription-fields.component';

/** The viewer's path of a stored image name: its last segment, whichever separator it used. */
export function imgPath(imagePath: string): string {
  const segments = imagePath.split(/[/\\]/);
  return `${IMAGES_DIR}/${segments[segments.length - 1]}`;
}

function stamp(name: string | null | undefined, time: string | null | undefined): string {
  return `${name || '—'} ${rocDate(localTime(time)) ?? ''}`;
}

/** " 入庫：王小明 114-03-04 18:22／ 最後修改：林大華 114-03-05 09:10 " */
export function metaLine(row: PrescriptionRow): string {
  return (
    ` 入庫：${stamp(row.created_by_name, row.created_at)}` +
    `／ 最後修改：${stamp(row.updated_by_name, row.updated_at)} `
  );
}

/**
 * One stored record beside its slip image: read, corrected and saved, or soft-deleted. It
 * reports each successful save or delete through `changed`; failures go to the interface's
 * error handler and leave what the pharmacist typed in place.
 */
@Component({
  selector: 'app-prescription-detail-dialog',
  imports: [ButtonModule, DialogModule, ImageViewerComponent, PrescriptionFieldsComponent],
  templateUrl: './prescription-detail-dialog.component.html',
  styleUrl: './prescription-detail-dialog.component.css',
})
export class PrescriptionDetailDialogComponent {
  private readonly svc = inject(PrescriptionService);
  private readonly confirm = inject(ConfirmService);
  private readonly errors = inject(ErrorHandler);

  readonly prescription = input<PrescriptionRow | null | undefined>(null);
  readonly visible = model(false);
  readonly changed = output<void>();

  readonly _prescription = signal<PrescriptionRow | null>(null);
  readonly editing = signal(false);
  readonly busy = signal(false);
  /** Edited in place by the field grid; replaced whenever the shown record is read anew. */
  readonly model = signal<PrescriptionFormModel>(toFormModel());

  readonly title = computed(() => {
    const row = this._prescription();
    return row ? `處方箋 #${row.id}` : '處方箋';
  });

  protected readonly imgPath = imgPath;
  protected readonly metaLine = metaLine;

  constructor() {
    effect(() => {
      const row = this.prescription();
      untracked(() => {
        this._prescription.set(row ?? null);
        this.editing.set(false);
        if (row) {
          this.model.set(toFormModel(row));
        }
      });
    });
    // Opening shows the record as stored: edits left behind by closing in edit mode (the same
    // row opened again arrives as no new input) are dropped.
    effect(() => {
      if (this.visible()) {
        untracked(() => this.reset());
      }
    });
  }

  /** Read on every check: the grid changes the model in place, not through a signal. */
  get missing(): string[] {
    return this.editing() ? missingRequired(this.model()) : [];
  }

  onHide(): void {
    this.editing.set(false);
    this.visible.set(false);
  }

  protected onVisibleChange(visible: boolean): void {
    if (!visible) {
      this.onHide();
    }
  }

  startEdit(): void {
    this.editing.set(true);
  }

  cancelEdit(): void {
    this.editing.set(false);
    this.reset();
  }

  async save(): Promise<void> {
    const row = this._prescription();
    if (!row || this.busy()) {
      return;
    }
    const values = fromFormModel(this.model());
    if (!values.dispense_date || missingRequired(this.model()).length > 0) {
      return;
    }
    this.busy.set(true);
    try {
      const stored = await this.svc.update(row.id, {
        ...values,
        dispense_date: values.dispense_date,
      });
      // Another record may have been opened while this one was being saved.
      if (this._prescription()?.id === row.id) {
        this._prescription.set(stored);
        this.model.set(toFormModel(stored));
        this.editing.set(false);
      }
      this.changed.emit();
    } catch (error) {
      this.errors.handleError(error);
    } finally {
      this.busy.set(false);
    }
  }

  async remove(): Promise<void> {
    const row = this._prescription();
    if (!row || this.busy()) {
      return;
    }
    const yes = await this.confirm.ask({
      header: '刪除處方箋',
      message: `確定刪除處方箋 #${row.id}？此操作為軟刪除。`,
      acceptLabel: '刪除',
      danger: true,
    });
    if (!yes) {
      return;
    }
    this.busy.set(true);
    try {
      await this.svc.remove(row.id);
      this.changed.emit();
      this.onHide();
    } catch (error) {
      this.errors.handleError(error);
    } finally {
      this.busy.set(false);
    }
  }

  private reset(): void {
    const row = this._prescription();
    if (row) {
      this.model.set(toFormModel(row));
    }
  }
}
