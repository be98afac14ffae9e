/**
 * The one bridge to the native host. The same request/reply shape runs over two transports:
 * the Linux window's custom schemes (ipc://, asset://), and routes on the page's own origin where
 * the page is served over HTTP(S): by the loopback host (http://127.0.0.1) and by the Windows
 * window, which answers its own host name (https://quillmark.localhost) from memory.
 */

export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

export interface InvokeOptions {
  /** Extra HTTP headers, sent along with a raw-bytes payload (e.g. a file write's path). */
  headers?: Record<string, string>;
}

function servedOverHttp(): boolean {
  return location.protocol === 'http:' || location.protocol === 'https:';
}

function ipcBase(): string {
  return servedOverHttp() ? `${location.origin}/ipc/` : 'ipc://localhost/';
}

/** The address under which the web view can load a local file (an `<img>` source, say). */
export function assetUrl(absolutePath: string): string {
  const encoded = encodeURIComponent(absolutePath);
  return servedOverHttp() ? `${location.origin}/asset/${encoded}` : `asset://localhost/${encoded}`;
}

function isArrayBuffer(value: unknown): value is ArrayBuffer {
  // instanceof fails for buffers made in another realm (a test environment, a frame).
  return Object.prototype.toString.call(value) === '[object ArrayBuffer]';
}

/**
 * WebKitGTK crashes on a Blob or File as a custom-scheme request body, so raw payloads always
 * travel as a plain ArrayBuffer holding exactly the viewed bytes.
 */
function rawBody(args: InvokeArgs): ArrayBuffer | null {
  if (isArrayBuffer(args)) {
    return args;
  }
  if (ArrayBuffer.isView(args)) {
    const { buffer, byteOffset, byteLength } = args;
    if (isArrayBuffer(buffer) && byteOffset === 0 && byteLength === buffer.byteLength) {
      return buffer;
    }
    return new Uint8Array(args.buffer, byteOffset, byteLength).slice().buffer;
  }
  return null;
}

function errorText(error: unknown): string {
  return typeof error === 'string' ? error : String(error);
}

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

async function readReply<T>(response: Response): Promise<T> {
  const type = (response.headers.get('Content-Type') ?? '').toLowerCase();
  if (response.status === 200 && type.startsWith('application/octet-stream')) {
    return (await response.arrayBuffer()) as T;
  }
  const body = await response.text();
  const parsed = parseJson(body);
  if (response.status === 200) {
    if (!parsed.ok) {
      throw `invalid reply: ${body}`;
    }
    return parsed.value as T;
  }
  // A command's failure is its error text encoded as one JSON string; any other reply means the
  // call never reached a command, so pass on what came back.
  if (parsed.ok && typeof parsed.value === 'string') {
    throw parsed.value;
  }
  const status = `${response.status} ${response.statusText}`.trim();
  throw body ? `${status}: ${body}` : status;
}

/**
 * Calls a host command. Resolves with the decoded JSON value (null for a command without one)
 * or an ArrayBuffer for a raw-bytes reply; rejects with the error text itself, a plain string.
 */
export async function invoke<T>(
  cmd: string,
  args: InvokeArgs = {},
  options: InvokeOptions = {},
): Promise<T> {
  try {
    const headers = new Headers(options.headers);
    const raw = rawBody(args);
    let body: ArrayBuffer | string;
    if (raw) {
      headers.set('Content-Type', 'application/octet-stream');
      body = raw;
    } else {
      headers.set('Content-Type', 'application/json');
      body = JSON.stringify(args);
    }
    const response = await fetch(ipcBase() + encodeURIComponent(cmd), {
      method: 'POST',
      headers,
      body,
    });
    return await readReply<T>(response);
  } catch (error) {
    throw errorText(error);
  }
}
