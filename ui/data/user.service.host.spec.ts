import { TestBed } from '@angular/core/testing';
import { silenceSqlLog } from '../../e2e/support/host-calls';
import { useDevhost } from '../../e2e/support/host-spec';
import { DbService } from './db.service';
import { IdentityService } from './identity.service';
import { CANNOT_DEACTIVATE_CURRENT, USER_NOT_FOUND, UserService } from './user.service';

// One host (one database) for the whole file: the cases build on each other in order, and each
// test gets fresh services, as after a restart of the interface.
describe('UserService against the loopback host', () => {
  useDevhost();
  silenceSqlLog();

  const users = () => TestBed.inject(UserService);
  const rows = () =>
    TestBed.inject(DbService).select<{ id: number; name: string; deleted_at: string | null }>(
      'SELECT id, name, deleted_at FROM users ORDER BY id',
    );

  it('lists nobody on an empty database and starts without an identity', async () => {
    await expect(users().listActive()).resolves.toEqual([]);
    expect(TestBed.inject(IdentityService).currentUser()).toBeNull();
  });

  it('adds users under trimmed names, duplicates included, and lists them by id', async () => {
    const first = await users().create('  王小明\u3000');
    expect(first).toEqual({
      id: expect.any(Number),
      name: '王小明',
      created_at: expect.stringMatching(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/),
      deleted_at: null,
    });
    const twin = await users().create('王小明');
    const third = await users().create('\ufeffLee\u00a0');
    expect(twin.id).toBeGreaterThan(first.id);
    expect((await users().listActive()).map((u) => [u.id, u.name])).toEqual([
      [first.id, '王小明'],
      [twin.id, '王小明'],
      [third.id, 'Lee'],
    ]);
  });

  it('renames an active user with the trimmed name', async () => {
    const [first] = await users().listActive();
    await users().rename(first.id, ' 王大明 \n');
    expect((await users().listActive())[0].name).toBe('王大明');
    await expect(users().rename(999999, 'x')).rejects.toThrow(USER_NOT_FOUND);
  });

  it('refuses to deactivate the identity in use, and deactivates anyone else', async () => {
    const [current, other] = await users().listActive();
    TestBed.inject(IdentityService).select(current);

    await expect(users().deactivate(current.id)).rejects.toThrow(CANNOT_DEACTIVATE_CURRENT);
    expect((await rows()).find((r) => r.id === current.id)?.deleted_at).toBeNull();

    await users().deactivate(other.id);
    const active = await users().listActive();
    expect(active.map((u) => u.id)).not.toContain(other.id);
    expect(active.map((u) => u.id)).toContain(current.id);
    // The row stays, with the database's UTC time of deactivation.
    expect((await rows()).find((r) => r.id === other.id)?.deleted_at).toMatch(
      /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/,
    );
  });

  it('treats a deactivated user as not found for renaming and deactivating', async () => {
    const gone = (await rows()).find((r) => r.deleted_at !== null)!;
    await expect(users().rename(gone.id, '復活')).rejects.toThrow(USER_NOT_FOUND);
    await expect(users().deactivate(gone.id)).rejects.toThrow(USER_NOT_FOUND);
    expect((await rows()).find((r) => r.id === gone.id)?.name).toBe('王小明');
  });

  it('never hands an id out again, even after the highest row has gone', async () => {
    const before = await rows();
    const highest = before[before.length - 1].id;
    // Users are never deleted by the interface; only the database's own counter can tell
    // whether an id would come back.
    await TestBed.inject(DbService).execute('DELETE FROM users WHERE id = $1', [highest]);
    const next = await users().create('新人');
    expect(next.id).toBeGreaterThan(highest);
  });

  it('passes a database error on unchanged', async () => {
    const db = TestBed.inject(DbService);
    await db.execute(
      `CREATE TRIGGER refuse_names BEFORE INSERT ON users WHEN NEW.name = 'refused'
       BEGIN SELECT RAISE(ABORT, 'names refused'); END`,
    );
    await expect(users().create('refused')).rejects.toBe('names refused');
    await db.execute('DROP TRIGGER refuse_names');
  });
});
