import { DatePipe } from '@angular/common';
import { Component, effect, inject, signal, untracked } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ButtonModule } from 'primeng/button';
import { SelectModule } from 'primeng/select';
import { toDataURL } from 'qrcode';
import { ConfirmService } from '../../shared/confirm.service';
import { FileImgComponent } from '../../shared/file-img/file-img.component';
import { OcrJobService } from '../../intake/ocr-job.service';
import { PhoneUploadService } from '../phone-upload.service';

export const QR_OPTIONS = { width: 220, margin: 1 } as const;

export interface UrlOption {
  label: string;
  value: number;
}

export function closeMessage(pending: number): string {
  return `收件匣還有 ${pending} 張未送辨識的影像，關閉面板後將一併刪除。確定關閉？`;
}

/** The host part of an upload address: the IPv4 address, ":" and the port. */
export function urlLabel(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

/**
 * The phone panel of the intake screen: closed, one button that opens a phone session; open,
 * the upload address as a QR code beside the photos that phones have sent, which the
 * pharmacist selects, removes and sends into recognition. Everything but the QR image lives in
 * the service, so a new panel shows the session as it was.
 */
@Component({
  selector: 'app-phone-upload-panel',
  imports: [ButtonModule, DatePipe, FileImgComponent, FormsModule, SelectModule],
  templateUrl: './phone-upload-panel.component.html',
  styleUrl: './phone-upload-panel.component.css',
})
export class PhoneUploadPanelComponent {
  readonly svc = inject(PhoneUploadService);
  readonly ocr = inject(OcrJobService);
  readonly confirm = inject(ConfirmService);

  readonly qr = signal<string | null>(null);
  // Renderings are not cancelled; only the one for the address shown now may land.
  private rendering = 0;

  constructor() {
    effect(() => {
      const url = this.svc.urls()[this.svc.urlIndex()];
      untracked(() => this.render(url));
    });
  }

  get selectedCount(): number {
    return this.svc.selected().size;
  }

  urlOptions(): UrlOption[] {
    return this.svc.urls().map((url, index) => ({ label: urlLabel(url), value: index }));
  }

  private render(url: string | undefined): void {
    const current = ++this.rendering;
    if (url === undefined) {
      this.qr.set(null);
      return;
    }
    toDataURL(url, QR_OPTIONS).then(
      (data) => {
        if (current === this.rendering) {
          this.qr.set(data);
        }
      },
      () => {
        if (current === this.rendering) {
          this.qr.set(null);
        }
      },
    );
  }

  async close(): Promise<void> {
    const pending = this.svc.pendingCount;
    if (pending > 0) {
      const yes = await this.confirm.ask({
        header: '關閉手機上傳',
        message: closeMessage(pending),
        acceptLabel: '關閉',
        danger: true,
      });
      if (!yes) {
        return;
      }
    }
    await this.svc.closePanel();
  }

  protected onRemove(event: Event, name: string): void {
    event.stopPropagation();
    void this.svc.deleteItem(name);
  }

  async startOcr(): Promise<void> {
    const names = [...this.svc.selected()];
    if (names.length === 0 || this.ocr.uploading()) {
      return;
    }
    await this.ocr.startJob([], names);
  }
}
