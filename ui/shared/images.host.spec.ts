import { existsSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { useDevhost } from '../../e2e/support/host-spec';
import { fileExtension, imageUrl, readImage, saveImage } from './images';

describe('fileExtension', () => {
  it.each([
    ['slip.JPG', '.jpg'],
    ['photo.Jpeg', '.jpeg'],
    ['archive.tar.PNG', '.png'],
    ['noext', ''],
    ['ends-with-dot.', '.'],
    ['.hidden', '.hidden'],
    ['處方.WebP', '.webp'],
  ])('of %j is %j', (name, extension) => {
    expect(fileExtension(name)).toBe(extension);
  });
});

describe('image folder against the loopback host', () => {
  const host = useDevhost();
  const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 255]);

  it('creates images/ on the first save and writes under 32 hex digits plus the extension', async () => {
    const folder = join(host().dataDir, 'images');
    expect(existsSync(folder)).toBe(false);

    const png = await saveImage(bytes, '.png');
    expect(png).toMatch(/^[0-9a-f]{32}\.png$/);
    expect(new Uint8Array(await readFile(join(folder, png)))).toEqual(bytes);

    const bare = await saveImage(bytes.buffer, '');
    expect(bare).toMatch(/^[0-9a-f]{32}$/);
    expect(bare).not.toBe(png.slice(0, 32));
    expect(existsSync(join(folder, bare))).toBe(true);
  });

  it('keeps the extension exactly as passed', async () => {
    await expect(saveImage(bytes, '.JPG')).resolves.toMatch(/^[0-9a-f]{32}\.JPG$/);
  });

  it('reads an image back by its bare name, and fails with the host text when it is missing', async () => {
    const name = await saveImage(bytes, '.bmp');
    await expect(readImage(name)).resolves.toEqual(bytes);
    const missing = await readImage('0'.repeat(32) + '.png').catch((e) => e);
    expect(typeof missing).toBe('string');
    expect(missing).toMatch(/os error 2/);
  });

  it('gives asset addresses that serve files of images/ and inbox/', async () => {
    const name = await saveImage(bytes, '.png');
    const imageAddress = await imageUrl(`images/${name}`);
    expect(imageAddress).toBe(
      `${host().url}asset/${encodeURIComponent(join(host().dataDir, 'images', name))}`,
    );
    const served = await fetch(imageAddress);
    expect(served.status).toBe(200);
    expect(new Uint8Array(await served.arrayBuffer())).toEqual(bytes);

    await mkdir(join(host().dataDir, 'inbox'), { recursive: true });
    await writeFile(join(host().dataDir, 'inbox', 'from-phone 1.jpg'), Buffer.from('jpeg!'));
    const inbox = await fetch(await imageUrl('inbox/from-phone 1.jpg'));
    expect(inbox.status).toBe(200);
    expect(await inbox.text()).toBe('jpeg!');
  });
});

describe('image folder when images/ is taken by a file', () => {
  const host = useDevhost();

  it('fails the save with the host text and returns no name', async () => {
    await writeFile(join(host().dataDir, 'images'), 'not a folder');
    const failure = await saveImage(new Uint8Array([1]), '.png').catch((e: unknown) => e);
    expect(typeof failure).toBe('string');
    expect(failure).toMatch(/os error 20/);
  });
});
