/**
 * The Windows host under Wine (scripts/windows-e2e.sh sets $QUILLMARK_DEVHOST_CMD): where it
 * keeps its data, how it keeps the platform token and which device it says it is, each read
 * from outside the host (the prefix's files and the registry value that the script read).
 * Skipped against the Linux host.
 */
import { existsSync } from 'node:fs';
import { link, mkdir, readFile, readdir, symlink, writeFile } from 'node:fs/promises';
import { userInfo } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { hostInvoke, openApp, pageErrors, type AppSession } from './support/app';
import { APP_IDENTIFIER, wineHost } from './support/devhost';
import { LOGIN_PATH } from './support/fake-platform';
import { openSettings, startAs } from './support/screens';

const APP_DATA_DIR = 14;
// CryptProtectData's blobs begin with version 1, then Windows puts the data protection
// provider's GUID and Wine's crypt32 its own 16-byte mark.
const DPAPI_BLOB_STARTS = [
  '01000000d08c9ddf0115d1118c7a00c04fc297eb',
  `01000000${Buffer.from('Wine Crypt32 ok\0').toString('hex')}`,
];
const PROTECTED_PREFIX = 'protected:dpapi:';
const INSIDE_TEXT = '匯出檔不能存放在本程式的資料夾內，請選擇其他位置';

describe.skipIf(wineHost() === null)('the Windows host under Wine', () => {
  let app: AppSession;

  beforeAll(async () => {
    app = await openApp();
    await startAs(app.page, '林藥師');
  });
  afterAll(async () => {
    expect(app && pageErrors(app)).toEqual([]);
    await app?.close();
  });

  it('keeps its data under the prefix user\u2019s roaming %APPDATA%, and names it with backslashes', async () => {
    const reported = await hostInvoke<string>(app.host, 'plugin:path|resolve_directory', {
      directory: APP_DATA_DIR,
    });
    expect(reported).toBe(`C:\\users\\${userInfo().username}\\AppData\\Roaming\\${APP_IDENTIFIER}`);
    const below = await hostInvoke<string>(app.host, 'plugin:path|resolve_directory', {
      directory: APP_DATA_DIR,
      path: 'images/a.jpg',
    });
    expect(below).toBe(`${reported}\\images\\a.jpg`);

    // The same folder seen from this side (drive C: is the prefix's drive_c), holding what the
    // first start made.
    const fromHere = join(app.host.root, 'wine', 'drive_c', ...reported.slice(3).split('\\'));
    expect(app.host.dataDir).toBe(fromHere);
    await expect.poll(() => existsSync(join(app.host.dataDir, 'quillmark.db'))).toBe(true);
    expect(await readdir(app.host.dataDir)).toEqual(
      expect.arrayContaining(['inbox', 'quillmark.db']),
    );
  });

  it('signs in as the device of the prefix\u2019s MachineGuid and keeps the token under DPAPI only', async () => {
    const guid = process.env['QUILLMARK_WINE_MACHINE_GUID'];
    expect(guid).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i);

    const dialog = await openSettings(app.page);
    await dialog.locator('input[name="login_account"]').fill('pharmacy');
    await dialog.locator('input[name="login_password"]').fill('secret');
    await dialog.getByRole('button', { name: '登入' }).click();
    await dialog.locator('.login-row .login-status').waitFor();
    expect(await dialog.locator('.login-row .login-status').textContent()).toBe('已登入');

    const logins = app.platform.requests.filter((r) => r.path === LOGIN_PATH);
    expect(logins).toHaveLength(1);
    expect((logins[0]!.json as { data: Record<string, unknown> }).data['device_id']).toBe(guid);

    const [token] = [...app.platform.issuedTokens];
    expect(token).toBeTruthy();
    const file = join(app.host.dataDir, 'auth.json');
    await expect.poll(() => existsSync(file)).toBe(true);
    const bytes = await readFile(file);
    expect(bytes.includes(Buffer.from(token!))).toBe(false);
    const stored = (JSON.parse(bytes.toString('utf8')) as Record<string, unknown>)['auth_token'];
    expect(typeof stored).toBe('string');
    expect((stored as string).startsWith(PROTECTED_PREFIX)).toBe(true);
    const blob = Buffer.from((stored as string).slice(PROTECTED_PREFIX.length), 'base64');
    expect(DPAPI_BLOB_STARTS).toContain(blob.subarray(0, 20).toString('hex'));
    expect(blob.includes(Buffer.from(token!))).toBe(false);

    // The host itself gets the token back from what it stored.
    const rid = await hostInvoke<number>(app.host, 'plugin:store|load', { path: 'auth.json' });
    expect(await hostInvoke(app.host, 'plugin:store|get', { rid, key: 'auth_token' })).toEqual([
      token,
      true,
    ]);
  });

  it('refuses an export onto the database or a slip under another case, a hard link or a link, and touches neither', async () => {
    const reported = await hostInvoke<string>(app.host, 'plugin:path|resolve_directory', {
      directory: APP_DATA_DIR,
    });
    // A Windows path of the prefix's drive C: as this side sees it.
    const fromHere = (path: string) =>
      join(app.host.root, 'wine', 'drive_c', ...path.slice(3).split('\\'));
    const slip = '0123456789abcdef0123456789abcdef.jpg';
    await mkdir(join(app.host.dataDir, 'images'), { recursive: true });
    await writeFile(join(app.host.dataDir, 'images', slip), 'jpeg bytes of the slip');
    const exports = `C:\\users\\${userInfo().username}\\exports`;
    await mkdir(fromHere(exports), { recursive: true });
    // Made from this side: a hard link Wine sees as the same file, and a link that Wine
    // opens through to its target.
    await link(join(app.host.dataDir, 'quillmark.db'), fromHere(`${exports}\\db-link.zip`));
    await symlink(join(app.host.dataDir, 'images', slip), fromHere(`${exports}\\to-slip.zip`));

    const watched = [
      join(app.host.dataDir, 'quillmark.db'),
      join(app.host.dataDir, 'images', slip),
      fromHere(`${exports}\\db-link.zip`),
    ];
    const before = await Promise.all(watched.map((file) => readFile(file)));
    const items = [{ image_path: slip, dispense_date: '2024-03-05', patient_name: '王小明' }];
    for (const destPath of [
      `${reported.toUpperCase()}\\QUILLMARK.DB`,
      `${reported}\\Images\\${slip.toUpperCase()}`,
      `${reported.toLowerCase()}\\images\\new-archive.zip`,
      `${exports}\\DB-LINK.ZIP`,
      `${exports}\\to-slip.zip`,
    ]) {
      await expect(
        hostInvoke(app.host, 'export_audit_zip', { destPath, items }),
        destPath,
      ).rejects.toBe(INSIDE_TEXT);
    }
    const after = await Promise.all(watched.map((file) => readFile(file)));
    after.forEach((bytes, i) => expect(bytes.equals(before[i]!), watched[i]).toBe(true));
    expect(existsSync(join(app.host.dataDir, 'images', 'new-archive.zip'))).toBe(false);

    // An ordinary file elsewhere is written as before.
    await expect(
      hostInvoke(app.host, 'export_audit_zip', { destPath: `${exports}\\audit.zip`, items }),
    ).resolves.toEqual({ written: 1 });
    expect((await readFile(fromHere(`${exports}\\audit.zip`))).subarray(0, 2).toString()).toBe(
      'PK',
    );
  });
});
