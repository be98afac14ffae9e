import { Injectable, signal } from '@angular/core';
import { errorText } from '../shared/error-text';
import { invoke } from '../shared/invoke';

/** One file of the phone inbox, as the host lists it (oldest first). */
export interface InboxEntry {
  filename: string;
  size: number;
  /** The file's modification time in UTC, "YYYY-MM-DDTHH:MM:SSZ"; empty when unknown. */
  uploaded_at: string;
}

/** The reply of phone_start_session: one upload page address per local IPv4 address. */
export interface PhoneSessionInfo {
  urls: string[];
}

export const INBOX_POLL_MS = 2000;

export const NO_LAN_NOTICE = '無法啟用手機上傳：找不到可用的區域網路位址。';
export const START_FAILED_PREFIX = '無法啟用手機上傳：';
export const DELETE_FAILED_NOTICE = '刪除失敗，請再試一次。';

/**
 * The phone upload session: its upload addresses, the inbox as last listed and the
 * pharmacist's selection. It lives for the whole interface, so the session and its polling go
 * on while the panel is off the page (a batch runs, another tab is shown).
 */
@Injectable({ providedIn: 'root' })
export class PhoneUploadService {
  readonly open = signal(false);
  readonly urls = signal<string[]>([]);
  readonly urlIndex = signal(0);
  readonly items = signal<InboxEntry[]>([]);
  /** Selected inbox file names; a Set keeps the order in which they were selected. */
  readonly selected = signal<Set<string>>(new Set());
  readonly notice = signal<string | null>(null);

  timer: ReturnType<typeof setInterval> | null = null;

  // A second press while a start is on its way would open a second session and a second
  // repeating poll that nothing stops.
  private starting = false;
  // Counts sessions, so that a listing sent for a session that has ended since is dropped
  // instead of bringing back the photos that the end removed.
  private session = 0;
  // A hurried second press on a tile's remove button would otherwise fail on the file that
  // the first press removed, and report the removal as failed.
  private readonly deleting = new Set<string>();

  get pendingCount(): number {
    return this.items().length;
  }

  async openPanel(): Promise<void> {
    if (this.open() || this.starting) {
      return;
    }
    this.starting = true;
    this.notice.set(null);
    try {
      const info = await invoke<PhoneSessionInfo>('phone_start_session');
      this.session++;
      this.urls.set(info.urls);
      this.urlIndex.set(0);
      this.open.set(true);
    } catch (error) {
      const text = errorText(error);
      this.notice.set(text.includes('LAN') ? NO_LAN_NOTICE : START_FAILED_PREFIX + text);
      return;
    } finally {
      this.starting = false;
    }
    const session = this.session;
    await this.poll();
    // The panel may have been closed while the first listing was on its way.
    if (this.open() && session === this.session) {
      this.stopPolling();
      this.timer = setInterval(() => void this.poll(), INBOX_POLL_MS);
    }
  }

  async closePanel(): Promise<void> {
    this.stopPolling();
    this.session++;
    this.open.set(false);
    this.urls.set([]);
    this.items.set([]);
    this.selected.set(new Set());
    try {
      await invoke('phone_end_session');
    } catch {
      // The interface has closed its side; the inbox is emptied again at the next start.
    }
  }

  /** Lists the inbox; a failed listing keeps the last one. */
  async poll(): Promise<void> {
    const session = this.session;
    let listing: InboxEntry[];
    try {
      listing = await invoke<InboxEntry[]>('phone_list_inbox');
    } catch {
      return;
    }
    if (session !== this.session) {
      return;
    }
    this.items.set(listing);
    const present = new Set(listing.map((entry) => entry.filename));
    const selected = this.selected();
    const kept = [...selected].filter((name) => present.has(name));
    if (kept.length !== selected.size) {
      this.selected.set(new Set(kept));
    }
  }

  toggleSelect(name: string): void {
    const next = new Set(this.selected());
    if (next.has(name)) {
      next.delete(name);
    } else {
      next.add(name);
    }
    this.selected.set(next);
  }

  async deleteItem(name: string): Promise<void> {
    if (this.deleting.has(name)) {
      return;
    }
    this.deleting.add(name);
    try {
      await invoke('phone_delete_inbox', { name });
    } catch {
      this.notice.set(DELETE_FAILED_NOTICE);
      return;
    } finally {
      this.deleting.delete(name);
    }
    this.items.update((items) => items.filter((entry) => entry.filename !== name));
    const next = new Set(this.selected());
    next.delete(name);
    this.selected.set(next);
  }

  stopPolling(): void {
    if (this.timer !== null) {
      clearInterval(this.timer);
      this.timer = null;
    }
  }
}
