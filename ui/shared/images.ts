/**
 * The image folder: slip images live in images/ under the application data folder, each under
 * a random name; records refer to them by that bare name. Files are never overwritten or
 * removed from here.
 */
import { assetUrl, invoke } from './invoke';

/** The host's number for the application data folder (baseDir / directory). */
export const APP_DATA_DIR = 14;

export const IMAGES_DIR = 'images';

/** From the last "." to the end, lower-cased, dot included; "" when the name has no dot. */
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot).toLowerCase();
}

async function ensureImagesDir(): Promise<void> {
  const exists = await invoke<boolean>('plugin:fs|exists', {
    path: IMAGES_DIR,
    options: { baseDir: APP_DATA_DIR },
  });
  if (!exists) {
    await invoke('plugin:fs|mkdir', {
      path: IMAGES_DIR,
      options: { baseDir: APP_DATA_DIR, recursive: true },
    });
  }
}

/**
 * Writes the bytes under a new random name (32 hex digits, then the extension exactly as
 * given) and returns that bare name.
 */
export async function saveImage(
  bytes: Uint8Array | ArrayBuffer,
  extension: string,
): Promise<string> {
  await ensureImagesDir();
  const name = crypto.randomUUID().toLowerCase().replaceAll('-', '') + extension;
  await invoke('plugin:fs|write_file', bytes, {
    headers: {
      path: encodeURIComponent(`${IMAGES_DIR}/${name}`),
      options: JSON.stringify({ baseDir: APP_DATA_DIR }),
    },
  });
  return name;
}

export async function readImage(name: string): Promise<Uint8Array> {
  const reply = await invoke<ArrayBuffer | number[]>('plugin:fs|read_file', {
    path: `${IMAGES_DIR}/${name}`,
    options: { baseDir: APP_DATA_DIR },
  });
  return Array.isArray(reply) ? Uint8Array.from(reply) : new Uint8Array(reply);
}

/**
 * The address through which the web view shows a file of the data folder; `relativePath` is
 * "images/" or "inbox/" followed by a file name (the host serves only those two folders).
 */
export async function imageUrl(relativePath: string): Promise<string> {
  const dataDir = await invoke<string>('plugin:path|resolve_directory', {
    directory: APP_DATA_DIR,
  });
  const absolute = await invoke<string>('plugin:path|join', { paths: [dataDir, relativePath] });
  return assetUrl(absolute);
}
