/** Image files for end-to-end tests, drawn with ImageMagick into the host's images/ folder. */
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

/** Runs `convert <args> <images>/<name>` and returns the path relative to the data folder. */
export function drawImage(dataDir: string, name: string, args: string[]): string {
  const folder = join(dataDir, 'images');
  mkdirSync(folder, { recursive: true });
  execFileSync('convert', [...args, join(folder, name)]);
  return `images/${name}`;
}

export function writeImageFile(dataDir: string, name: string, bytes: string | Uint8Array): string {
  const folder = join(dataDir, 'images');
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, name), bytes);
  return `images/${name}`;
}
