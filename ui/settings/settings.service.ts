import { computed, Injectable, signal } from '@angular/core';
import { invoke } from '../shared/invoke';

export interface AppSettings {
  /** Shown in the navigation header and in front of the product name in the title. */
  pharmacy_name: string;
  /** Recognise slip images on the platform; when off every image goes to an empty form. */
  cloud_mode: boolean;
}

export const DEFAULT_SETTINGS: AppSettings = { pharmacy_name: '', cloud_mode: true };

export const SETTINGS_STORE = 'settings.json';
export const SETTINGS_KEY = 'settings';

/**
 * The application settings, kept in the host's key-value store file settings.json under the
 * key "settings". The store file is opened once per run; when that fails the settings stay at
 * their defaults and every save fails until the application restarts.
 */
@Injectable({ providedIn: 'root' })
export class SettingsService {
  private readonly current = signal<AppSettings>(DEFAULT_SETTINGS);
  private storePromise: Promise<number> | null = null;

  readonly settings = this.current.asReadonly();
  readonly pharmacyName = computed(() => this.current().pharmacy_name);

  getStore(): Promise<number> {
    this.storePromise ??= invoke<number>('plugin:store|load', { path: SETTINGS_STORE });
    return this.storePromise;
  }

  /** Reads the stored settings, field by field over the defaults; never fails. */
  async load(): Promise<void> {
    try {
      const rid = await this.getStore();
      const [value, exists] = await invoke<[unknown, boolean]>('plugin:store|get', {
        rid,
        key: SETTINGS_KEY,
      });
      if (exists && value !== null && typeof value === 'object') {
        const stored = value as Partial<Record<keyof AppSettings, unknown>>;
        this.current.set({
          pharmacy_name: (stored.pharmacy_name ?? '') as string,
          cloud_mode: (stored.cloud_mode ?? true) as boolean,
        });
      }
    } catch {
      // Unreadable settings leave what is current (the defaults at start).
    }
  }

  /** Writes the settings and only then makes them current; rejects with the host's text. */
  async save(settings: AppSettings): Promise<void> {
    const rid = await this.getStore();
    await invoke('plugin:store|set', { rid, key: SETTINGS_KEY, value: settings });
    await invoke('plugin:store|save', { rid });
    this.current.set(settings);
  }
}
