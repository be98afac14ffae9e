import { TestBed } from '@angular/core/testing';
import { silenceSqlLog, watchHostCalls } from '../../e2e/support/host-calls';
import { useDevhost } from '../../e2e/support/host-spec';
import { DbService } from './db.service';
import { IdentityService } from './identity.service';
import type { Medication, PrescriptionInput, User } from './models';
import { NO_IDENTITY, PRESCRIPTION_NOT_FOUND, PrescriptionService } from './prescription.service';
import { UserService } from './user.service';

const PANADOL: Medication = {
  name: 'Panadol',
  chinese_name: '普拿疼',
  dosage: '500mg',
  frequency: 'TID',
  days: 3,
  total_quantity: '9',
};

function raw<R = Record<string, unknown>>(query: string, values: unknown[] = []): Promise<R[]> {
  return TestBed.inject(DbService).select<R>(query, values);
}

async function exec(query: string, values: unknown[] = []): Promise<void> {
  await TestBed.inject(DbService).execute(query, values);
}

const ids = (items: { id: number }[]) => items.map((r) => r.id);

// The host runs at UTC+8 so that the local creation date differs from the UTC one around
// midnight. One database for the file; each test gets fresh services.
describe('PrescriptionService against the loopback host', () => {
  useDevhost({ env: { TZ: 'Asia/Taipei' } });
  silenceSqlLog();

  let alice: User;
  let bob: User;
  const repo = () => TestBed.inject(PrescriptionService);
  const as = (user: User) => TestBed.inject(IdentityService).select(user);

  beforeAll(async () => {
    // Set-up only: users made once for the whole file.
    const users = TestBed.inject(UserService);
    alice = await users.create('Alice');
    bob = await users.create('Bob');
    TestBed.resetTestingModule();
  });

  it('refuses every write without an identity and leaves the table as it was', async () => {
    const id = (
      await raw<{ id: number }>(
        `INSERT INTO prescriptions (dispense_date, created_by, updated_by)
         VALUES ('2000-01-01', $1, $1) RETURNING id`,
        [alice.id],
      )
    )[0].id;
    const before = await raw('SELECT * FROM prescriptions');

    await expect(repo().create({ dispense_date: '2024-01-01' })).rejects.toThrow(NO_IDENTITY);
    await expect(repo().update(id, { hospital: 'x' })).rejects.toThrow(NO_IDENTITY);
    await expect(repo().remove(id)).rejects.toThrow(NO_IDENTITY);
    expect(await raw('SELECT * FROM prescriptions')).toEqual(before);

    // An update that gives nothing needs no identity: it writes nothing and reads back.
    const calls = watchHostCalls();
    const same = await repo().update(id, {});
    expect(calls.commands()).toEqual(['plugin:sql|select']);
    calls.restore();
    expect(same).toMatchObject({ id, dispense_date: '2000-01-01', updated_by: alice.id });
    await exec('DELETE FROM prescriptions WHERE id = $1', [id]);
  });

  it('creates a record with the pharmacist in use and reads it back joined', async () => {
    as(alice);
    const input: PrescriptionInput = {
      dispense_date: '2024-03-05',
      confidence: 0.87,
      hospital: '臺大醫院',
      patient_name: '陳小美',
      note: '',
      medications: [PANADOL, { ...PANADOL, name: null, days: null }],
      image_path: '0123456789abcdef0123456789abcdef.png',
    };
    const row = await repo().create(input);
    expect(row).toMatchObject({
      ...input,
      department: null,
      deleted_at: null,
      deleted_by: null,
      created_by: alice.id,
      updated_by: alice.id,
      created_by_name: 'Alice',
      updated_by_name: 'Alice',
      created_date: expect.stringMatching(/^\d{4}-\d\d-\d\d$/),
    });
    expect(row.created_at).toBe(row.updated_at);

    // Stored compactly, keys in the caller's order, Chinese as it is.
    const [stored] = await raw<{ medications: string; note: string }>(
      'SELECT medications, note FROM prescriptions WHERE id = $1',
      [row.id],
    );
    expect(stored.medications).toBe(
      '[{"name":"Panadol","chinese_name":"普拿疼","dosage":"500mg","frequency":"TID","days":3,"total_quantity":"9"},' +
        '{"name":null,"chinese_name":"普拿疼","dosage":"500mg","frequency":"TID","days":null,"total_quantity":"9"}]',
    );
    expect(stored.note).toBe('');
  });

  it.each<[string, Medication[] | null | undefined]>([
    ['an empty list', []],
    ['null', null],
    ['no key at all', undefined],
  ])('stores NULL for medications given as %s and reads null back', async (_, medications) => {
    as(alice);
    const input: PrescriptionInput = { dispense_date: '2024-03-06' };
    if (medications !== undefined) {
      input.medications = medications;
    }
    const row = await repo().create(input);
    expect(row.medications).toBeNull();
    const [stored] = await raw('SELECT medications FROM prescriptions WHERE id = $1', [row.id]);
    expect(stored['medications']).toBeNull();
  });

  it('fails with the host text when the dispensing date is missing, leaving no row', async () => {
    as(alice);
    const [{ n }] = await raw<{ n: number }>('SELECT count(*) AS n FROM prescriptions');
    await expect(repo().create({ hospital: '無日期' })).rejects.toBe(
      'NOT NULL constraint failed: prescriptions.dispense_date',
    );
    expect((await raw<{ n: number }>('SELECT count(*) AS n FROM prescriptions'))[0].n).toBe(n);
  });

  describe('listing', () => {
    const made: Record<string, number> = {};

    beforeAll(async () => {
      await exec('DELETE FROM prescriptions');
      // dispense_date, hospital, patient, created_at (UTC)
      const fixtures: [string, string, string, string | null, string][] = [
        ['a', '2024-03-01', '臺大醫院', '陳小美', '2024-03-01 02:00:00'],
        ['b', '2024-03-03', '馬偕紀念醫院', '林大同', '2024-03-01 16:30:00'], // 00:30 on 03-02 in Taipei
        ['c', '2024-03-03', 'NTU Hospital', '陳志明', '2024-03-02 03:00:00'],
        ['d', '2024-03-02', '臺大醫院 新竹分院', null, '2024-03-03 01:00:00'],
        ['gone', '2024-03-04', '臺大醫院', '陳小美', '2024-03-03 01:00:00'],
      ];
      for (const [key, date, hospital, patient, createdAt] of fixtures) {
        const [{ id }] = await raw<{ id: number }>(
          `INSERT INTO prescriptions (dispense_date, hospital, patient_name, created_at, updated_at,
             created_by, updated_by) VALUES ($1, $2, $3, $4, $4, $5, $5) RETURNING id`,
          [date, hospital, patient, createdAt, alice.id],
        );
        made[key] = id;
      }
      await exec(`UPDATE prescriptions SET deleted_at = datetime('now') WHERE id = $1`, [
        made['gone'],
      ]);
    });

    it('lists live records, latest dispensing date first and the higher id first on ties', async () => {
      const page = await repo().list({});
      expect(ids(page.items)).toEqual([made['c'], made['b'], made['d'], made['a']]);
      expect(page).toMatchObject({ total: 4, page: 1, page_size: 20 });
    });

    it('pages with the full total, also past the last page', async () => {
      const second = await repo().list({ page: 2, page_size: 3 });
      expect(ids(second.items)).toEqual([made['a']]);
      expect(second.total).toBe(4);
      const beyond = await repo().list({ page: 5, page_size: 3 });
      expect(beyond).toEqual({ items: [], total: 4, page: 5, page_size: 3 });
    });

    it.each<[string, object, string[]]>([
      [
        'empty texts ignored',
        { hospital: '', patient_name: '', dispense_from: '' },
        ['c', 'b', 'd', 'a'],
      ],
      ['hospital anywhere in the name', { hospital: '大醫' }, ['d', 'a']],
      ['ASCII letters in any case', { hospital: 'ntu' }, ['c']],
      ['patient name anywhere', { patient_name: '陳' }, ['c', 'a']],
      [
        'dispensing bounds inclusive',
        { dispense_from: '2024-03-02', dispense_to: '2024-03-03' },
        ['c', 'b', 'd'],
      ],
      ['a blank filter is applied as given', { patient_name: ' ' }, []],
      [
        'local creation day, UTC+8',
        { created_from: '2024-03-02', created_to: '2024-03-02' },
        ['c', 'b'],
      ],
      ['created up to a local day', { created_to: '2024-03-01' }, ['a']],
      ['filters joined by AND', { hospital: '臺大', created_from: '2024-03-02' }, ['d']],
    ])('filters: %s', async (_, query, expected) => {
      const page = await repo().list(query);
      expect(ids(page.items)).toEqual(expected.map((k) => made[k]));
      expect(page.total).toBe(expected.length);
    });

    it('gives the local creation date of a record made at 00:30 local time', async () => {
      const record = await repo().get(made['b']);
      expect(record.created_at).toBe('2024-03-01 16:30:00');
      expect(record.created_date).toBe('2024-03-02');
    });

    it('sends the filter values in condition order, then LIMIT and OFFSET', async () => {
      const calls = watchHostCalls();
      await repo().list({
        created_to: '2024-12-31',
        patient_name: '陳',
        hospital: '臺大',
        dispense_to: '2024-06-30',
        dispense_from: '2024-01-01',
        created_from: '2024-01-02',
        page: 3,
        page_size: 10,
      });
      const selects = calls.calls().filter((c) => c.cmd === 'plugin:sql|select');
      calls.restore();
      const filters = ['2024-01-01', '2024-06-30', '%臺大%', '%陳%', '2024-01-02', '2024-12-31'];
      expect(selects.map((c) => (c.args as { values: unknown[] }).values)).toEqual([
        filters,
        [...filters, 10, 20],
      ]);
      const [count, pageQuery] = selects.map((c) => (c.args as { query: string }).query);
      expect(count).not.toMatch(/join/i);
      expect(pageQuery).toMatch(/limit \$7 offset \$8$/);
    });
  });

  describe('changing and deleting', () => {
    let id: number;

    beforeEach(async () => {
      as(alice);
      id = (
        await repo().create({
          dispense_date: '2024-04-01',
          hospital: '原醫院',
          doctor: '原醫師',
          medications: [PANADOL],
          image_path: 'aaaa.png',
        })
      ).id;
      // Times from the past, so that an update's own time can be told apart.
      await exec(
        `UPDATE prescriptions SET created_at = '2024-04-01 00:00:00',
           updated_at = '2024-04-01 00:00:00' WHERE id = $1`,
        [id],
      );
      TestBed.resetTestingModule();
    });

    it('updates the given columns only and records the editor', async () => {
      as(bob);
      const row = await repo().update(id, { hospital: '新醫院', doctor: null, note: '改過' });
      expect(row).toMatchObject({
        hospital: '新醫院',
        doctor: null,
        note: '改過',
        medications: [PANADOL],
        image_path: 'aaaa.png',
        dispense_date: '2024-04-01',
        created_at: '2024-04-01 00:00:00',
        created_by: alice.id,
        created_by_name: 'Alice',
        updated_by: bob.id,
        updated_by_name: 'Bob',
      });
      expect(row.updated_at).not.toBe('2024-04-01 00:00:00');

      const cleared = await repo().update(id, { medications: [] });
      expect(cleared.medications).toBeNull();
    });

    it('writes nothing for an input without keys and returns the stored record', async () => {
      as(bob);
      const row = await repo().update(id, {});
      expect(row).toMatchObject({ updated_by: alice.id, updated_at: '2024-04-01 00:00:00' });
    });

    it('removes softly: deleted_by is the pharmacist in use, updated_* stay', async () => {
      as(bob);
      await repo().remove(id);
      const [stored] = await raw('SELECT * FROM prescriptions WHERE id = $1', [id]);
      expect(stored).toMatchObject({
        deleted_by: bob.id,
        deleted_at: expect.stringMatching(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/),
        updated_by: alice.id,
        updated_at: '2024-04-01 00:00:00',
        image_path: 'aaaa.png',
      });

      // A deleted record is gone for every operation.
      await expect(repo().get(id)).rejects.toThrow(PRESCRIPTION_NOT_FOUND);
      await expect(repo().update(id, { note: 'x' })).rejects.toThrow(PRESCRIPTION_NOT_FOUND);
      await expect(repo().remove(id)).rejects.toThrow(PRESCRIPTION_NOT_FOUND);
      await expect(repo().update(id, {})).rejects.toThrow(PRESCRIPTION_NOT_FOUND);
      expect(ids((await repo().list({ hospital: '原醫院' })).items)).not.toContain(id);
      const [after] = await raw('SELECT * FROM prescriptions WHERE id = $1', [id]);
      expect(after).toEqual(stored);
    });

    it("keeps showing a deactivated creator's name", async () => {
      const users = TestBed.inject(UserService);
      const carol = await users.create('Carol');
      as(carol);
      const made = await repo().create({ dispense_date: '2024-04-02' });
      as(alice);
      await users.deactivate(carol.id);
      await repo().update(made.id, { note: 'checked' });
      expect(await repo().get(made.id)).toMatchObject({
        created_by_name: 'Carol',
        updated_by_name: 'Alice',
      });
    });
  });

  it('fails the read of a record whose stored lines are not JSON', async () => {
    const [{ id }] = await raw<{ id: number }>(
      `INSERT INTO prescriptions (dispense_date, medications, created_by, updated_by)
       VALUES ('1999-01-01', '[{oops', $1, $1) RETURNING id`,
      [alice.id],
    );
    await expect(repo().get(id)).rejects.toThrow(SyntaxError);
    await expect(repo().list({ dispense_to: '1999-12-31' })).rejects.toThrow(SyntaxError);
  });
});
