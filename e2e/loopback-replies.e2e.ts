import { readdirSync, readFileSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { repositoryRoot, startDevhost, type Devhost } from './support/devhost';

interface RawReply {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  body: Buffer;
}

/** A request whose reply is read as sent: node:http decodes nothing. */
function raw(
  url: string,
  options: { method?: 'GET' | 'POST'; body?: string; headers?: Record<string, string> } = {},
): Promise<RawReply> {
  return new Promise((done, fail) => {
    const headers = { 'Accept-Encoding': 'br, gzip, deflate', ...options.headers };
    const sent = request(url, { method: options.method ?? 'GET', headers }, (reply) => {
      const parts: Buffer[] = [];
      reply.on('data', (part: Buffer) => parts.push(part));
      reply.on('end', () =>
        done({ status: reply.statusCode ?? 0, headers: reply.headers, body: Buffer.concat(parts) }),
      );
      reply.on('error', fail);
    });
    sent.on('error', fail);
    sent.end(options.body);
  });
}

const bridge = (command: string) => `ipc/${encodeURIComponent(command)}`;

/*
 * The loopback host sends its replies as they are, also to a client that accepts compressed
 * ones: compressing the interface's main script at the library's default took seconds of
 * every page load.
 */
describe('loopback host replies to clients that accept compression', () => {
  let host: Devhost;
  const built = join(repositoryRoot(), 'dist/quillmark/browser');

  beforeAll(async () => {
    host = await startDevhost();
  });
  afterAll(async () => {
    await host?.stop();
  });

  it('sends interface files and bridge replies unencoded, byte for byte', async () => {
    const script = readdirSync(built).find((name) => /^main-.*\.js$/.test(name))!;
    const cases: { path: string; method?: 'POST'; expected: Buffer }[] = [
      { path: script, expected: readFileSync(join(built, script)) },
      { path: 'index.html', expected: readFileSync(join(built, 'index.html')) },
      { path: bridge('plugin:app|version'), method: 'POST', expected: Buffer.from('"0.1.0"') },
    ];
    for (const { path, method, expected } of cases) {
      const reply = await raw(host.url + path, { method, body: method && '{}' });
      expect([path, reply.status, reply.headers['content-encoding']]).toEqual([
        path,
        200,
        undefined,
      ]);
      expect(reply.headers['content-length']).toBe(String(expected.length));
      expect(reply.body.equals(expected), path).toBe(true);
    }
  });

  it('still answers a failed call and a range of a file', async () => {
    const failed = await raw(host.url + bridge('no_such_command'), { method: 'POST', body: '{}' });
    expect(failed.status).not.toBe(200);
    expect(failed.headers['content-encoding']).toBeUndefined();
    expect(failed.body.toString()).toContain('no_such_command');

    const ranged = await raw(`${host.url}index.html`, { headers: { Range: 'bytes=0-9' } });
    expect(ranged.headers['content-range']).toMatch(/^bytes 0-9\//);
    expect(ranged.body.equals(readFileSync(join(built, 'index.html')).subarray(0, 10))).toBe(true);
  });
});
