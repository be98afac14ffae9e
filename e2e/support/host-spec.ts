/**
 * For unit specs (ng test, jsdom) of services that talk to the real host: starts a loopback
 * host for the enclosing suite and makes the jsdom page live at its address, so invoke() and
 * assetUrl() reach it exactly as the page would.
 */
import { afterAll, beforeAll } from 'vitest';
import { startDevhost, type Devhost, type DevhostOptions } from './devhost';

declare const jsdom: { reconfigure(settings: { url: string }): void } | undefined;

/** Call inside a describe(); the returned getter gives the running host in the tests. */
export function useDevhost(options: DevhostOptions = {}): () => Devhost {
  let host: Devhost | undefined;
  let previousUrl = '';
  beforeAll(async () => {
    if (typeof jsdom === 'undefined') {
      throw new Error('useDevhost() needs the jsdom test environment');
    }
    host = await startDevhost(options);
    previousUrl = location.href;
    jsdom.reconfigure({ url: host.url });
  });
  afterAll(async () => {
    if (previousUrl && typeof jsdom !== 'undefined') {
      jsdom.reconfigure({ url: previousUrl });
    }
    await host?.stop();
  });
  return () => {
    if (!host) {
      throw new Error('the loopback host is not running (useDevhost() outside a describe?)');
    }
    return host;
  };
}
