import { Component, inject, signal } from '@angular/core';
import { ConfirmDialogModule } from 'primeng/confirmdialog';
import { OcrJobService, type OcrJob } from '../../ui/intake/ocr-job.service';
import { PhoneUploadPanelComponent } from '../../ui/phone/phone-upload-panel/phone-upload-panel.component';
import { PhoneUploadService } from '../../ui/phone/phone-upload.service';

declare global {
  interface Window {
    phonePanelView?: {
      /** Puts the panel on the page or takes it off (the service stays). */
      show(shown: boolean): void;
      /** The upload addresses of the open session. */
      urls(): string[];
      /** The recognition batch that the panel started, if any. */
      job(): OcrJob | null;
    };
  }
}

/** The phone panel on its own, with a confirmation dialog for its close question. */
@Component({
  selector: 'app-phone-panel-view',
  imports: [ConfirmDialogModule, PhoneUploadPanelComponent],
  template: `
    <div style="width: 1000px; padding: 1rem">
      @if (shown()) {
        <app-phone-upload-panel />
      }
    </div>
    <p-confirmdialog />
  `,
})
export class PhonePanelViewComponent {
  protected readonly shown = signal(true);
  private readonly phone = inject(PhoneUploadService);
  private readonly ocr = inject(OcrJobService);

  constructor() {
    window.phonePanelView = {
      show: (shown) => this.shown.set(shown),
      urls: () => this.phone.urls(),
      job: () => this.ocr.job(),
    };
  }
}
