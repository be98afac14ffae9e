import { computed, Injectable, signal } from '@angular/core';
import { HostStore } from '../shared/host-store';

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
  private readonly store = new HostStore(SETTINGS_STORE);

  readonly settings = this.current.asReadonly();
  readonly pharmacyName = computed(() => this.current().pharmacy_name);

  getStore(): Promise<number> {
    return this.store.open();
  }

  /** Reads the stored settings, field by field over the defaults; never fails. */
  async load(): Promise<void> {
    try {
      const value = await this.store.get(SETTINGS_KEY);
      if (value !== null && typeof value === 'object') {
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
    await this.store.set(SETTINGS_KEY, settings);
    this.current.set(settings);
  }
}
