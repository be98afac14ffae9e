#!/usr/bin/env node
// Prints the `ng build` arguments that carry this installation's deployment settings into the
// interface (ui/environments/environment.ts), one argument a line. The values come from the
// environment variables QUILLMARK_API_BASE_URL, QUILLMARK_API_KEY and QUILLMARK_FEEDBACK_URL,
// or else from the untracked file ui/environments/deployment.local.json
// ({"apiBaseUrl": "...", "apiKey": "...", "feedbackUrl": "..."}). A setting given nowhere is
// left out, and the build carries an empty value for it.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const localFile = join(root, 'ui/environments/deployment.local.json');

const settings = [
  { key: 'apiBaseUrl', variable: 'QUILLMARK_API_BASE_URL', define: 'QUILLMARK_API_BASE_URL' },
  { key: 'apiKey', variable: 'QUILLMARK_API_KEY', define: 'QUILLMARK_API_KEY' },
  { key: 'feedbackUrl', variable: 'QUILLMARK_FEEDBACK_URL', define: 'QUILLMARK_FEEDBACK_URL' },
];

let local = {};
if (existsSync(localFile)) {
  try {
    local = JSON.parse(readFileSync(localFile, 'utf8'));
  } catch (error) {
    console.error(`ui-deployment: ${localFile}: ${error.message}`);
    process.exit(1);
  }
}

for (const { key, variable, define } of settings) {
  let value = process.env[variable] ?? local[key];
  if (value === undefined || value === '') {
    continue;
  }
  if (typeof value !== 'string') {
    console.error(`ui-deployment: ${key} must be a text`);
    process.exit(1);
  }
  if (key === 'apiBaseUrl') {
    // The client appends "/api" and the endpoint paths.
    value = value.replace(/\/+$/, '');
  }
  console.log(`--define=${define}=${JSON.stringify(value)}`);
}
