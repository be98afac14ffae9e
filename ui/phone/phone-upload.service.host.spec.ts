import { readdir, rm, utimes, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { useDevhost } from '../../e2e/support/host-spec';
import { watchHostCalls } from '../../e2e/support/host-calls';
import { DELETE_FAILED_NOTICE, PhoneUploadService } from './phone-upload.service';

describe('PhoneUploadService against the loopback host', () => {
  const host = useDevhost();
  const calls = watchHostCalls();
  let svc: PhoneUploadService;
  const inbox = () => join(host().dataDir, 'inbox');
  /** Puts a file into the inbox as an upload would, modified `secondsAgo` back. */
  const arrive = async (name: string, secondsAgo: number) => {
    await writeFile(join(inbox(), name), 'photo');
    const when = new Date(Date.now() - secondsAgo * 1000);
    await utimes(join(inbox(), name), when, when);
  };

  beforeEach(() => {
    svc = new PhoneUploadService();
    calls.clear();
  });

  afterEach(async () => {
    await svc.closePanel();
  });

  it('opens one session for a hurried double press, lists once, then polls', async () => {
    await arrive('left-over.jpg', 5);
    await Promise.all([svc.openPanel(), svc.openPanel()]);
    expect(calls.commands().filter((cmd) => cmd === 'phone_start_session')).toHaveLength(1);
    expect(svc.open()).toBe(true);
    expect(svc.urls().length).toBeGreaterThan(0);
    expect(svc.urlIndex()).toBe(0);
    // The start emptied the inbox before the first listing.
    expect(svc.items()).toEqual([]);
    expect(svc.timer).not.toBeNull();
    await svc.openPanel();
    expect(calls.commands().filter((cmd) => cmd === 'phone_start_session')).toHaveLength(1);
  });

  it('prunes the selection only when a selected name went, keeping its order', async () => {
    await svc.openPanel();
    await arrive('b.jpg', 30);
    await arrive('a.jpg', 20);
    await arrive('c.jpg', 10);
    await svc.poll();
    expect(svc.items().map((entry) => entry.filename)).toEqual(['b.jpg', 'a.jpg', 'c.jpg']);
    expect(svc.pendingCount).toBe(3);
    expect(svc.items()[0].uploaded_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);

    svc.toggleSelect('c.jpg');
    svc.toggleSelect('b.jpg');
    svc.toggleSelect('a.jpg');
    svc.toggleSelect('b.jpg');
    expect([...svc.selected()]).toEqual(['c.jpg', 'a.jpg']);
    const unchanged = svc.selected();
    await svc.poll();
    expect(svc.selected()).toBe(unchanged);

    await rm(join(inbox(), 'c.jpg'));
    await svc.poll();
    expect([...svc.selected()]).toEqual(['a.jpg']);
  });

  it('removes an entry at once, and keeps everything when the removal fails', async () => {
    await svc.openPanel();
    await arrive('a.jpg', 20);
    await arrive('b.jpg', 10);
    await svc.poll();
    svc.toggleSelect('a.jpg');
    svc.toggleSelect('b.jpg');
    // A double press removes once and reports nothing.
    await Promise.all([svc.deleteItem('a.jpg'), svc.deleteItem('a.jpg')]);
    expect(calls.commands().filter((cmd) => cmd === 'phone_delete_inbox')).toHaveLength(1);
    expect(svc.notice()).toBeNull();
    expect(svc.items().map((entry) => entry.filename)).toEqual(['b.jpg']);
    expect([...svc.selected()]).toEqual(['b.jpg']);
    expect(await readdir(inbox())).toEqual(['b.jpg']);

    await svc.deleteItem('../settings.json');
    expect(svc.notice()).toBe(DELETE_FAILED_NOTICE);
    expect(svc.items().map((entry) => entry.filename)).toEqual(['b.jpg']);
    expect([...svc.selected()]).toEqual(['b.jpg']);
  });

  it('closes: no polling, nothing listed or selected, the banner and index kept, the inbox emptied', async () => {
    await svc.openPanel();
    await arrive('a.jpg', 10);
    await svc.poll();
    svc.toggleSelect('a.jpg');
    svc.notice.set(DELETE_FAILED_NOTICE);
    svc.urlIndex.set(1);
    await svc.closePanel();
    expect(svc.timer).toBeNull();
    expect(svc.open()).toBe(false);
    expect(svc.urls()).toEqual([]);
    expect(svc.items()).toEqual([]);
    expect(svc.selected().size).toBe(0);
    expect(svc.notice()).toBe(DELETE_FAILED_NOTICE);
    expect(svc.urlIndex()).toBe(1);
    expect(await readdir(inbox())).toEqual([]);
  });
});
