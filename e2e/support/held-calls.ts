/** A slow host for one command: the page's calls of it wait in Playwright's routing. */
import type { Page, Route } from 'playwright-core';

export interface HeldCalls {
  /** How many calls of the command the page has sent since the hold began. */
  count(): number;
  /**
   * Lets the held calls and every later one go on to the host, or answers them all as the
   * host answers a failing command (status 400 and the error text) when `failure` is given.
   */
  release(failure?: string): void;
  /** Ends the hold (releasing what is still held); calls after it reach the host directly. */
  stop(): Promise<void>;
}

export async function holdCalls(page: Page, hostUrl: string, cmd: string): Promise<HeldCalls> {
  const pattern = `${hostUrl}ipc/${encodeURIComponent(cmd)}`;
  let release!: (failure: string | undefined) => void;
  const released = new Promise<string | undefined>((done) => (release = done));
  const handled: Promise<void>[] = [];
  const answer = async (route: Route): Promise<void> => {
    const failure = await released;
    if (failure === undefined) {
      // On to the next route that takes it (the window host forwards the page's requests
      // to its own handler), or to the host itself.
      await route.fallback();
    } else {
      await route.fulfill({
        status: 400,
        contentType: 'application/json',
        body: JSON.stringify(failure),
      });
    }
  };
  const hold = (route: Route): Promise<void> => {
    const done = answer(route);
    handled.push(done);
    return done;
  };
  await page.route(pattern, hold);
  return {
    count: () => handled.length,
    release: (failure) => release(failure),
    stop: async () => {
      // Every held call is answered before the route goes, so none is left to the host twice.
      release(undefined);
      await Promise.allSettled(handled);
      await page.unroute(pattern, hold);
    },
  };
}
