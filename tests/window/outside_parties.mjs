#!/usr/bin/env node
// Runs outside_parties.ts: Node 20 runs no TypeScript, so it is bundled first (with esbuild,
// which the interface build brings) into OUT_DIR, packages left to node_modules.
//
//   node outside_parties.mjs OUT_DIR COMMAND [ARGS...]
import { build } from 'esbuild';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const [outDir, ...args] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const outfile = join(resolve(outDir), 'outside-parties.mjs');
mkdirSync(dirname(outfile), { recursive: true });
await build({
  entryPoints: [join(here, 'outside_parties.ts')],
  outfile,
  bundle: true,
  format: 'esm',
  platform: 'node',
  packages: 'external',
  logLevel: 'error',
});
const { run } = await import(pathToFileURL(outfile).href);
await run(args);
