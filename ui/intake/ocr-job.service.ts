import { inject, Injectable, signal } from '@angular/core';
import { ApiError, ApiService, AuthExpiredError } from '../recognition/api.service';
import { AuthService } from '../recognition/auth.service';
import { SettingsService } from '../settings/settings.service';
import { errorText } from '../shared/error-text';
import type { PrescriptionFormModel } from '../shared/form/form-model';
import type { RecognitionDraft } from '../shared/form/recognition-draft';
import { fileExtension, readImage, saveImage } from '../shared/images';
import { invoke } from '../shared/invoke';
import { normalizeRecognition } from './recognition-normalizer';

/** The image endings the intake takes, in the order the file picker offers them. */
export const IMAGE_EXTENSIONS = ['.jpg', '.jpeg', '.png', '.webp', '.bmp'] as const;

export const RUNNING_NOTICE = '已有辨識作業執行中，請稍後再試。';
export const NO_IMAGES_NOTICE = '沒有可處理的影像。';
export const UPLOAD_FAILED_PREFIX = '上傳失敗：';
export const NOT_SIGNED_IN_ERROR = '雲端辨識尚未登入或登入已失效，請至設定登入後再辨識';
export const SIGN_IN_REFUSED_ERROR = '登入已失效，請至設定重新登入後再辨識';
export const RECOGNITION_FAILED_MESSAGE = '辨識失敗，請再試一次';

export type OcrJobStatus = 'running' | 'done' | 'error';
export type OcrImageStatus = 'pending' | 'processing' | 'done' | 'error';

export interface OcrJobImage {
  /** Place in the batch from 0; also the key of its tab, form model and stored record. */
  index: number;
  /** The dropped or picked file's name, or the inbox file's name. */
  filename: string;
  /** The bare name of its copy under images/. */
  image_path: string;
  status: OcrImageStatus;
  /** Only when the platform's reply was read. */
  draft: RecognitionDraft | null;
  warnings: string[];
  error: string | null;
}

export interface OcrJob {
  status: OcrJobStatus;
  total: number;
  /** Images finished, recognised or failed alike. */
  completed: number;
  images: OcrJobImage[];
  error: string | null;
}

/** A dropped or picked file as the job reads it (a DOM File is one). */
export interface IntakeFile {
  readonly name: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/**
 * The recognition batch and what the intake screen and its review forms share while it lasts.
 * It lives for the whole run, so a batch outlasts the screen, which is built anew on every tab
 * switch. Images are recognised one at a time, each read back from the image folder just
 * before its request, so a batch never holds more than one image in memory.
 */
@Injectable({ providedIn: 'root' })
export class OcrJobService {
  private readonly settings = inject(SettingsService);
  private readonly auth = inject(AuthService);
  private readonly api = inject(ApiService);

  private readonly current = signal<OcrJob | null>(null);
  private readonly copying = signal(false);
  private readonly saved = signal<ReadonlyMap<number, number>>(new Map());
  private readonly formCache = new Map<number, PrescriptionFormModel>();

  /** Fresh copies only: observers are never handed the record that process() works on. */
  readonly job = this.current.asReadonly();
  readonly uploading = this.copying.asReadonly();
  /** The intake screen's banner; its file check sets it too. */
  readonly notice = signal<string | null>(null);
  readonly activeIndex = signal(0);
  /** Image index to the id of the record stored for it; replaced on every change. */
  readonly savedIds = this.saved.asReadonly();

  /** True when a batch was started; refusals and failures show in `notice`. */
  async startJob(
    files: readonly IntakeFile[],
    inboxNames: readonly string[] = [],
  ): Promise<boolean> {
    if (this.copying()) {
      return false;
    }
    if (this.current()?.status === 'running') {
      this.notice.set(RUNNING_NOTICE);
      return false;
    }
    this.copying.set(true);
    this.notice.set(null);
    try {
      const images: OcrJobImage[] = [];
      for (const file of files) {
        const bytes = await file.arrayBuffer();
        const name = await saveImage(bytes, fileExtension(file.name));
        images.push(this.blankImage(images.length, file.name, name));
      }
      for (const inboxName of inboxNames) {
        const name = await this.takeFromInbox(inboxName);
        if (name !== null) {
          images.push(this.blankImage(images.length, inboxName, name));
        }
      }
      if (images.length === 0) {
        this.notice.set(NO_IMAGES_NOTICE);
        return false;
      }
      this.clearCaches();
      this.activeIndex.set(0);
      const batch: OcrJob = {
        status: 'running',
        total: images.length,
        completed: 0,
        images,
        error: null,
      };
      this.publish(batch);
      void this.process(batch);
      return true;
    } catch (error) {
      this.notice.set(UPLOAD_FAILED_PREFIX + errorText(error));
      return false;
    } finally {
      this.copying.set(false);
    }
  }

  /**
   * Copies one inbox file into the image folder and removes it from the inbox; null when any
   * step fails, leaving a copy already written where it is (images are never removed).
   */
  private async takeFromInbox(inboxName: string): Promise<string | null> {
    try {
      const reply = await invoke<ArrayBuffer>('phone_read_inbox_image', { name: inboxName });
      const name = await saveImage(reply, fileExtension(inboxName));
      await invoke('phone_delete_inbox', { name: inboxName });
      return name;
    } catch {
      return null;
    }
  }

  /**
   * Runs a started batch to its end. With cloud recognition off nothing here waits, so such a
   * batch is done before startJob returns.
   */
  async process(batch: OcrJob): Promise<void> {
    const cloud = this.settings.settings().cloud_mode;
    let token: string | null = null;
    let teamId = 0;
    if (cloud) {
      token = this.auth.token();
      if (token && this.auth.tokenStatus() === 'expired') {
        await this.auth.clearToken();
        token = null;
      }
      if (!token) {
        this.fail(batch, NOT_SIGNED_IN_ERROR);
        return;
      }
      try {
        teamId = await this.auth.teamId();
      } catch (error) {
        if (error instanceof AuthExpiredError) {
          await this.auth.clearToken();
        }
        this.fail(batch, this.message(error));
        return;
      }
    }

    let stopped = false;
    for (const image of batch.images) {
      image.status = 'processing';
      this.publish(batch);
      try {
        if (cloud) {
          const bytes = await readImage(image.image_path);
          const reply = await this.api.recognize(
            bytes as Uint8Array<ArrayBuffer>,
            image.image_path,
            teamId,
            token!,
          );
          const outcome = normalizeRecognition(reply);
          image.draft = outcome.draft;
          image.warnings = outcome.warnings;
        }
        image.status = 'done';
      } catch (error) {
        image.status = 'error';
        image.error = this.message(error);
        stopped = error instanceof AuthExpiredError;
      }
      batch.completed++;
      this.publish(batch);
      if (stopped) {
        break;
      }
    }

    if (stopped) {
      void this.auth.clearToken();
      this.fail(batch, SIGN_IN_REFUSED_ERROR);
    } else {
      batch.status = 'done';
      this.publish(batch);
    }
  }

  private fail(batch: OcrJob, error: string): void {
    batch.status = 'error';
    batch.error = error;
    this.publish(batch);
  }

  /** The text shown for a failed batch or image. */
  message(error: unknown): string {
    return error instanceof ApiError ? error.message : RECOGNITION_FAILED_MESSAGE;
  }

  publish(batch: OcrJob): void {
    this.current.set({
      ...batch,
      images: batch.images.map((image) => ({ ...image, warnings: [...image.warnings] })),
    });
  }

  blankImage(index: number, filename: string, imagePath: string): OcrJobImage {
    return {
      index,
      filename,
      image_path: imagePath,
      status: 'pending',
      draft: null,
      warnings: [],
      error: null,
    };
  }

  /** Ends the batch shown; the intake screen offers it only once the batch has stopped. */
  reset(): void {
    this.clearCaches();
    this.current.set(null);
    this.notice.set(null);
  }

  markSaved(index: number, id: number): void {
    this.saved.set(new Map(this.saved()).set(index, id));
  }

  /** The image's form model; the first request for an image builds it with `build`. */
  getForm(index: number, build: () => PrescriptionFormModel): PrescriptionFormModel {
    let model = this.formCache.get(index);
    if (!model) {
      model = build();
      this.formCache.set(index, model);
    }
    return model;
  }

  clearCaches(): void {
    this.formCache.clear();
    this.saved.set(new Map());
  }
}
