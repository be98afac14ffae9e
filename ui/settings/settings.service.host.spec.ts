import { TestBed } from '@angular/core/testing';
import { mkdir, readFile, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { useDevhost } from '../../e2e/support/host-spec';
import { invoke } from '../shared/invoke';
import { DEFAULT_SETTINGS, SettingsService } from './settings.service';

/** Puts a value under "settings" through the host's own store, as an earlier run would have. */
async function storeSettings(value: unknown): Promise<void> {
  const rid = await invoke<number>('plugin:store|load', { path: 'settings.json' });
  await invoke('plugin:store|set', { rid, key: 'settings', value });
  await invoke('plugin:store|save', { rid });
}

describe('SettingsService against the loopback host', () => {
  const host = useDevhost();
  const service = () => TestBed.inject(SettingsService);

  it('keeps the defaults on a first start without settings.json', async () => {
    const settings = service();
    await settings.load();
    expect(settings.settings()).toEqual({ pharmacy_name: '', cloud_mode: true });
    expect(settings.pharmacyName()).toBe('');
  });

  it.each<[string, unknown, object]>([
    ['only cloud_mode false', { cloud_mode: false }, { pharmacy_name: '', cloud_mode: false }],
    [
      'an empty name',
      { pharmacy_name: '', cloud_mode: true },
      { pharmacy_name: '', cloud_mode: true },
    ],
    ['nulls', { pharmacy_name: null, cloud_mode: null }, { pharmacy_name: '', cloud_mode: true }],
    [
      'a name and other keys',
      { pharmacy_name: '杏林藥局', theme: 'dark' },
      { pharmacy_name: '杏林藥局', cloud_mode: true },
    ],
    ['an empty object', {}, DEFAULT_SETTINGS],
    ['no object at all', 'broken', DEFAULT_SETTINGS],
  ])('merges a stored value with %s field by field', async (_, stored, expected) => {
    await storeSettings(stored);
    const settings = service();
    await settings.load();
    expect(settings.settings()).toEqual(expected);
  });

  it('writes the file first and then makes the settings current', async () => {
    const settings = service();
    const saving = settings.save({ pharmacy_name: '仁愛藥局', cloud_mode: false });
    expect(settings.pharmacyName()).toBe('');
    await saving;
    expect(settings.pharmacyName()).toBe('仁愛藥局');

    const file = JSON.parse(await readFile(join(host().dataDir, 'settings.json'), 'utf8'));
    expect(file.settings).toEqual({ pharmacy_name: '仁愛藥局', cloud_mode: false });

    TestBed.resetTestingModule();
    const restarted = service();
    await restarted.load();
    expect(restarted.settings()).toEqual({ pharmacy_name: '仁愛藥局', cloud_mode: false });
  });

  it('opens the store once for loads and saves', async () => {
    const settings = service();
    const spy = vi.spyOn(globalThis, 'fetch');
    await Promise.all([settings.load(), settings.getStore(), settings.save(DEFAULT_SETTINGS)]);
    const loads = spy.mock.calls.filter(([url]) => String(url).endsWith('/plugin%3Astore%7Cload'));
    spy.mockRestore();
    expect(loads).toHaveLength(1);
  });
});

describe('SettingsService when the store file cannot be opened', () => {
  const host = useDevhost();

  it('keeps the defaults, fails every save and leaves the settings unchanged', async () => {
    // A folder where the store file should be cannot be read as one.
    await mkdir(join(host().dataDir, 'settings.json', 'x'), { recursive: true });
    const settings = TestBed.inject(SettingsService);
    await expect(settings.load()).resolves.toBeUndefined();
    expect(settings.settings()).toEqual(DEFAULT_SETTINGS);

    const failure = await settings.save({ pharmacy_name: '新', cloud_mode: false }).catch((e) => e);
    expect(typeof failure).toBe('string');
    expect(failure).not.toBe('');
    expect(settings.settings()).toEqual(DEFAULT_SETTINGS);
    // The failed opening is kept for the run, even once the file could be opened.
    await rm(join(host().dataDir, 'settings.json'), { recursive: true });
    await expect(settings.save(DEFAULT_SETTINGS)).rejects.toBe(failure);
  });
});
