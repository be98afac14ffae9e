import { ChangeDetectionStrategy, Component, inject, linkedSignal, signal } from '@angular/core';
import { ButtonModule } from 'primeng/button';
import { TabsModule } from 'primeng/tabs';
import { TooltipModule } from 'primeng/tooltip';
import { IMAGE_EXTENSIONS, OcrJobService, type OcrJobImage } from './ocr-job.service';
import { OcrReviewFormComponent } from './ocr-review-form/ocr-review-form.component';
import { PhoneUploadPanelComponent } from '../phone/phone-upload-panel/phone-upload-panel.component';

export const UNSUPPORTED_PREFIX = '不支援的檔案類型：';

interface StatusDisplay {
  icon: string;
  cls: string;
  label: string;
}

const SAVED: StatusDisplay = { icon: 'pi pi-check-circle', cls: 'status-saved', label: '已入庫' };
const BY_STATUS: Record<string, StatusDisplay> = {
  processing: { icon: 'pi pi-spin pi-spinner', cls: 'status-processing', label: '辨識中' },
  done: { icon: 'pi pi-check', cls: 'status-done', label: '完成' },
  error: { icon: 'pi pi-times', cls: 'status-error', label: '失敗' },
  pending: { icon: 'pi pi-clock', cls: 'status-pending', label: '等待中' },
};

function sameImage(a: OcrJobImage, b: OcrJobImage): boolean {
  return (
    a.index === b.index &&
    a.filename === b.filename &&
    a.image_path === b.image_path &&
    a.status === b.status &&
    a.draft === b.draft &&
    a.error === b.error &&
    a.warnings.length === b.warnings.length &&
    a.warnings.every((warning, i) => warning === b.warnings[i])
  );
}

/**
 * The published images with each unchanged record replaced by the one shown before: the job
 * publishes fresh copies of every image at each step, and a new record would re-check that
 * image's review form although nothing of it changed.
 */
export function keepUnchanged(
  images: readonly OcrJobImage[],
  shown: readonly OcrJobImage[],
): OcrJobImage[] {
  return images.map((image) => {
    const before = shown[image.index];
    return before && sameImage(before, image) ? before : image;
  });
}

export function isImageName(name: string): boolean {
  const lower = name.toLowerCase();
  return IMAGE_EXTENSIONS.some((extension) => lower.endsWith(extension));
}

/**
 * The intake tab: a drop zone and file picker, and once a batch exists the batch with one tab
 * per image. Everything but the drag highlight lives in the job service, because the root
 * screen builds this screen anew on every tab switch.
 */
@Component({
  selector: 'app-prescription-intake',
  imports: [
    ButtonModule,
    OcrReviewFormComponent,
    PhoneUploadPanelComponent,
    TabsModule,
    TooltipModule,
  ],
  templateUrl: './prescription-intake.component.html',
  styleUrl: './prescription-intake.component.css',
  changeDetection: ChangeDetectionStrategy.OnPush,
})
export class PrescriptionIntakeComponent {
  readonly svc = inject(OcrJobService);

  readonly dragging = signal(false);
  readonly accept = IMAGE_EXTENSIONS.join(',');
  readonly images = linkedSignal<readonly OcrJobImage[], OcrJobImage[]>({
    source: () => this.svc.job()?.images ?? [],
    computation: (images, shown) => keepUnchanged(images, shown?.value ?? []),
  });

  private display(image: OcrJobImage): StatusDisplay {
    if (this.svc.savedIds().has(image.index)) {
      return SAVED;
    }
    return BY_STATUS[image.status] ?? { ...BY_STATUS['pending'], cls: `status-${image.status}` };
  }

  statusIcon(image: OcrJobImage): string {
    return this.display(image).icon;
  }

  statusClass(image: OcrJobImage): string {
    return this.display(image).cls;
  }

  statusLabel(image: OcrJobImage): string {
    return this.display(image).label;
  }

  onDragOver(event: DragEvent): void {
    event.preventDefault();
    this.dragging.set(true);
  }

  onDragLeave(): void {
    this.dragging.set(false);
  }

  onDrop(event: DragEvent): void {
    event.preventDefault();
    this.dragging.set(false);
    const files = event.dataTransfer?.files;
    if (files && files.length > 0) {
      this.handleFiles(Array.from(files));
    }
  }

  onPicked(event: Event): void {
    const input = event.target as HTMLInputElement;
    this.handleFiles(Array.from(input.files ?? []));
    input.value = '';
  }

  handleFiles(files: File[]): void {
    if (this.svc.uploading() || files.length === 0) {
      return;
    }
    const refused = files.filter((file) => !isImageName(file.name));
    if (refused.length > 0) {
      this.svc.notice.set(UNSUPPORTED_PREFIX + refused.map((file) => file.name).join('、'));
      return;
    }
    void this.svc.startJob(files);
  }

  onTabChange(value: string | number | undefined): void {
    if (typeof value === 'number') {
      this.svc.activeIndex.set(value);
    }
  }
}
