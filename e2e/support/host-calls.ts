/**
 * Watches, without changing them, the bridge calls that a unit test's services send to the
 * loopback host: the real fetch still carries every call.
 */
import { afterAll, beforeAll, vi, type MockInstance } from 'vitest';

export interface HostCall {
  cmd: string;
  /** The JSON arguments, or the raw body of a bytes call. */
  args: unknown;
  headers: Headers;
}

export interface HostCallLog {
  calls(): HostCall[];
  commands(): string[];
  clear(): void;
  restore(): void;
}

export function watchHostCalls(): HostCallLog {
  const spy: MockInstance<typeof fetch> = vi.spyOn(globalThis, 'fetch');
  let from = 0;
  const calls = (): HostCall[] =>
    spy.mock.calls.slice(from).flatMap(([input, init]) => {
      const url = String(input instanceof Request ? input.url : input);
      const at = url.indexOf('/ipc/');
      if (at < 0) {
        return [];
      }
      const body = init?.body;
      return [
        {
          cmd: decodeURIComponent(url.slice(at + '/ipc/'.length)),
          args: typeof body === 'string' ? JSON.parse(body) : body,
          headers: new Headers(init?.headers),
        },
      ];
    });
  return {
    calls,
    commands: () => calls().map((call) => call.cmd),
    clear: () => {
      from = spy.mock.calls.length;
    },
    restore: () => spy.mockRestore(),
  };
}

/** Keeps the development statement log of the database service out of the test output. */
export function silenceSqlLog(): void {
  beforeAll(() => {
    vi.spyOn(console, 'debug').mockImplementation(() => {});
  });
  afterAll(() => {
    vi.mocked(console.debug).mockRestore();
  });
}
