import { invoke } from './invoke';

/**
 * One of the host's key-value store files, opened once per run on first use. The outcome of
 * that opening is kept: after a failure every call fails the same way until a restart.
 */
export class HostStore {
  private rid: Promise<number> | null = null;

  constructor(private readonly path: string) {}

  /** The store's handle; the first call opens the file. */
  open(): Promise<number> {
    this.rid ??= invoke<number>('plugin:store|load', { path: this.path });
    return this.rid;
  }

  /** The value under `key`, or undefined when the store holds none. */
  async get(key: string): Promise<unknown> {
    const rid = await this.open();
    const [value, exists] = await invoke<[unknown, boolean]>('plugin:store|get', { rid, key });
    return exists ? value : undefined;
  }

  /** Sets the value and writes the file; resolves only once it is written. */
  async set(key: string, value: unknown): Promise<void> {
    const rid = await this.open();
    await invoke('plugin:store|set', { rid, key, value });
    await invoke('plugin:store|save', { rid });
  }

  /** Removes the key and writes the file. */
  async delete(key: string): Promise<void> {
    const rid = await this.open();
    await invoke('plugin:store|delete', { rid, key });
    await invoke('plugin:store|save', { rid });
  }
}
