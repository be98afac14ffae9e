import { Component, inject, signal } from '@angular/core';
import { ConfirmDialogModule } from 'primeng/confirmdialog';
import { PHONE_RECOGNITION, type PhoneRecognition } from '../../ui/phone/phone-recognition';
import { PhoneUploadPanelComponent } from '../../ui/phone/phone-upload-panel/phone-upload-panel.component';
import { PhoneUploadService } from '../../ui/phone/phone-upload.service';

declare global {
  interface Window {
    phonePanelView?: {
      /** Puts the panel on the page or takes it off (the service stays). */
      show(shown: boolean): void;
      /** The inbox names of every batch start, in call order. */
      starts: string[][];
      /** The upload addresses of the open session. */
      urls(): string[];
    };
  }
}

/** Records the batch starts that the panel asks for. */
class RecordedRecognition implements PhoneRecognition {
  readonly uploading = signal(false);
  readonly starts: string[][] = [];

  async startJob(_files: File[], inboxNames: string[]): Promise<boolean> {
    this.starts.push([...inboxNames]);
    return true;
  }
}

/** The phone panel on its own, with a confirmation dialog for its close question. */
@Component({
  selector: 'app-phone-panel-view',
  imports: [ConfirmDialogModule, PhoneUploadPanelComponent],
  providers: [{ provide: PHONE_RECOGNITION, useFactory: () => recognition }],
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

  constructor() {
    window.phonePanelView = {
      show: (shown) => this.shown.set(shown),
      starts: recognition.starts,
      urls: () => this.phone.urls(),
    };
  }
}

const recognition = new RecordedRecognition();
