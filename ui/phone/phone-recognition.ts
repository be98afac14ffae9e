import { InjectionToken, Signal } from '@angular/core';

/**
 * What the panel needs of the recognition job: whether it is still copying images in, and
 * starting a batch from inbox names. The intake screen provides the job itself.
 */
export interface PhoneRecognition {
  readonly uploading: Signal<boolean>;
  startJob(files: File[], inboxNames: string[]): Promise<boolean>;
}

export const PHONE_RECOGNITION = new InjectionToken<PhoneRecognition>('PhoneRecognition');
