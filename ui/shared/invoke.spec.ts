import { assetUrl, invoke } from './invoke';

declare const jsdom: { reconfigure(settings: { url: string }): void };

interface Sent {
  url: string;
  headers: Headers;
  body: unknown;
}

function reply(status: number, type: string, body: BodyInit | null): Response {
  return new Response(body, { status, headers: type ? { 'Content-Type': type } : {} });
}

describe('invoke', () => {
  let sent: Sent[];
  let answer: () => Response | Promise<Response>;

  beforeEach(() => {
    sent = [];
    answer = () => reply(200, 'application/json', 'null');
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      expect(init.method).toBe('POST');
      sent.push({ url, headers: new Headers(init.headers), body: init.body });
      return answer();
    });
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    jsdom.reconfigure({ url: 'http://localhost:3000/' });
  });

  it('posts JSON arguments to the page origin over http, {} by default', async () => {
    jsdom.reconfigure({ url: 'http://127.0.0.1:4321/index.html' });
    await invoke('plugin:app|version');
    await invoke(
      'phone_delete_inbox',
      { name: 'a b.png' },
      { headers: { 'Content-Type': 'text/plain' } },
    );

    expect(sent.map((s) => s.url)).toEqual([
      'http://127.0.0.1:4321/ipc/plugin%3Aapp%7Cversion',
      'http://127.0.0.1:4321/ipc/phone_delete_inbox',
    ]);
    expect(sent.map((s) => s.body)).toEqual(['{}', '{"name":"a b.png"}']);
    expect(sent.map((s) => s.headers.get('Content-Type'))).toEqual([
      'application/json',
      'application/json',
    ]);
  });

  it('uses the custom schemes when the page is not served over http', async () => {
    jsdom.reconfigure({ url: 'quillmark://localhost/index.html' });
    await invoke('get_device_id');
    expect(sent[0].url).toBe('ipc://localhost/get_device_id');
    expect(assetUrl('/home/u/.local/share/app/images/a b#1.png')).toBe(
      'asset://localhost/%2Fhome%2Fu%2F.local%2Fshare%2Fapp%2Fimages%2Fa%20b%231.png',
    );
    jsdom.reconfigure({ url: 'http://127.0.0.1:4321/' });
    expect(assetUrl('/tmp/處方.png')).toBe(
      'http://127.0.0.1:4321/asset/%2Ftmp%2F%E8%99%95%E6%96%B9.png',
    );
  });

  it('uses routes on the page origin in the Windows window, served over https', async () => {
    jsdom.reconfigure({ url: 'https://quillmark.localhost/index.html' });
    await invoke('get_device_id');
    expect(sent[0].url).toBe('https://quillmark.localhost/ipc/get_device_id');
    expect(assetUrl('C:\\Users\\u\\images\\a.png')).toBe(
      'https://quillmark.localhost/asset/C%3A%5CUsers%5Cu%5Cimages%5Ca.png',
    );
  });

  it('sends raw bytes as a plain ArrayBuffer of exactly the viewed bytes, with the extra headers', async () => {
    const whole = new Uint8Array([9, 1, 2, 3, 9]);
    await invoke('plugin:fs|write_file', whole.subarray(1, 4), {
      headers: { path: '%2Ftmp%2Fx', 'content-type': 'application/json' },
    });
    await invoke('plugin:fs|write_file', whole.buffer);

    const [view, buffer] = sent;
    expect(Object.prototype.toString.call(view.body)).toBe('[object ArrayBuffer]');
    expect([...new Uint8Array(view.body as ArrayBuffer)]).toEqual([1, 2, 3]);
    expect(view.headers.get('Content-Type')).toBe('application/octet-stream');
    expect(view.headers.get('path')).toBe('%2Ftmp%2Fx');
    expect(buffer.body).toBe(whole.buffer);
  });

  it.each<{
    name: string;
    reply: () => Response | Promise<Response>;
    resolves?: unknown;
    rejects?: string;
  }>([
    {
      name: 'a JSON value',
      reply: () => reply(200, 'application/json', '"0.1.0"'),
      resolves: '0.1.0',
    },
    { name: 'JSON null', reply: () => reply(200, 'application/json', 'null'), resolves: null },
    {
      name: 'a JSON string with a charset',
      reply: () => reply(200, 'application/json; charset=utf-8', '{"a":[1]}'),
      resolves: { a: [1] },
    },
    {
      name: 'an error text',
      reply: () => reply(400, 'application/json', '"Command x not found"'),
      rejects: 'Command x not found',
    },
    {
      name: 'a failure that is no JSON string',
      reply: () => new Response('not found', { status: 404, statusText: 'Not Found' }),
      rejects: '404 Not Found: not found',
    },
    {
      name: 'a success that is no JSON',
      reply: () => reply(200, 'application/json', '{'),
      rejects: 'invalid reply: {',
    },
    {
      name: 'a network failure',
      reply: () => Promise.reject(new TypeError('Failed to fetch')),
      rejects: 'TypeError: Failed to fetch',
    },
  ])('maps $name', async ({ reply, resolves, rejects }) => {
    answer = reply;
    const call = invoke('cmd');
    if (rejects === undefined) {
      await expect(call).resolves.toEqual(resolves);
    } else {
      await expect(call).rejects.toBe(rejects);
    }
  });

  it('resolves a raw-bytes reply as an ArrayBuffer', async () => {
    answer = () => reply(200, 'application/octet-stream', new Uint8Array([0, 255, 13, 10]));
    const value = await invoke<ArrayBuffer>('phone_read_inbox_image', { name: 'a.png' });
    expect(Object.prototype.toString.call(value)).toBe('[object ArrayBuffer]');
    expect([...new Uint8Array(value)]).toEqual([0, 255, 13, 10]);
  });

  it('rejects with a string when the arguments cannot be serialised', async () => {
    const cyclic: Record<string, unknown> = {};
    cyclic['self'] = cyclic;
    await expect(invoke('cmd', cyclic)).rejects.toMatch(/^TypeError: /);
    expect(sent).toEqual([]);
  });
});
