import { computed, Injectable, signal } from '@angular/core';
import type { PrescriptionRow } from '../data/models';
import { APP_DATA_DIR, IMAGES_DIR } from '../shared/images';
import { invoke } from '../shared/invoke';
import { trimText } from '../shared/text';

export const ALREADY_IN_CART = '已在待匯出區';
export const MISSING_PATIENT_NAME = '缺病患姓名，請先按編輯補上病患姓名';
export const MISSING_IMAGE = '原始圖檔遺失';

export const SAVE_DIALOG_TITLE = '匯出抽查處方箋';
export const DEFAULT_EXPORT_NAME = '抽查處方箋.zip';

/** The export list's answer to an addition; a refusal is an answer, not an error. */
export interface AddResult {
  ok: boolean;
  reason?: string;
}

/** One record as the audit export command takes it. */
export interface ExportItem {
  image_path: string;
  dispense_date: string;
  hospital: string | null;
  patient_name: string | null;
}

export interface ExportResult {
  written: number;
}

/**
 * The records picked for an audit ("待匯出區"), in the order picked, for the whole run of the
 * interface. Each row is kept as it was when added: an audit exports what the pharmacist saw
 * and picked, so later corrections of the record do not reach the list.
 */
@Injectable({ providedIn: 'root' })
export class ExportCartService {
  private readonly _items = signal<readonly PrescriptionRow[]>([]);
  readonly items = this._items.asReadonly();
  readonly count = computed(() => this._items().length);

  has(id: number): boolean {
    return this._items().some((row) => row.id === id);
  }

  async add(row: PrescriptionRow): Promise<AddResult> {
    if (this.has(row.id)) {
      return { ok: false, reason: ALREADY_IN_CART };
    }
    if (trimText(row.patient_name) === '') {
      return { ok: false, reason: MISSING_PATIENT_NAME };
    }
    if (!row.image_path || !(await this.imageExists(row.image_path))) {
      return { ok: false, reason: MISSING_IMAGE };
    }
    // The check above awaited the host: a second press on the same row may have got in first.
    if (this.has(row.id)) {
      return { ok: false, reason: ALREADY_IN_CART };
    }
    this._items.update((items) => [...items, row]);
    return { ok: true };
  }

  remove(id: number): void {
    this._items.update((items) => items.filter((row) => row.id !== id));
  }

  clear(): void {
    this._items.set([]);
  }

  /**
   * Writes the list as it stands now to a zip the pharmacist names; nothing when the list is
   * empty or the dialog is cancelled. The command's failure text passes on unchanged, and the
   * list stays as it is either way.
   */
  async export(): Promise<ExportResult | undefined> {
    const rows = this._items();
    if (rows.length === 0) {
      return undefined;
    }
    const destPath = await invoke<string | null>('plugin:dialog|save', {
      options: {
        title: SAVE_DIALOG_TITLE,
        defaultPath: DEFAULT_EXPORT_NAME,
        filters: [{ name: 'ZIP', extensions: ['zip'] }],
      },
    });
    if (destPath === null || destPath === undefined) {
      return undefined;
    }
    const items: ExportItem[] = rows.map((row) => ({
      image_path: row.image_path ?? '',
      dispense_date: row.dispense_date,
      hospital: row.hospital ?? null,
      patient_name: row.patient_name ?? null,
    }));
    return invoke<ExportResult>('export_audit_zip', { destPath, items });
  }

  /** Whether the slip image is in the images folder; a failed check counts as missing. */
  async imageExists(name: string): Promise<boolean> {
    try {
      return (
        (await invoke<boolean>('plugin:fs|exists', {
          path: `${IMAGES_DIR}/${name}`,
          options: { baseDir: APP_DATA_DIR },
        })) === true
      );
    } catch {
      return false;
    }
  }
}
