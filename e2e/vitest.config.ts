import { defineConfig } from 'vitest/config';

// End-to-end tests: plain Node drives headless Chromium against the loopback host.
export default defineConfig({
  test: {
    root: new URL('..', import.meta.url).pathname,
    include: ['e2e/**/*.e2e.ts', 'tests/phone_upload/e2e/**/*.e2e.ts'],
    environment: 'node',
    // Hang guards for starting the host and the browser, not measures of speed.
    testTimeout: 60_000,
    // Each file runs its own host and browser; more at once than this starves them all on a
    // shared machine (page loads passing 30 s).
    maxWorkers: 4,
    hookTimeout: 60_000,
    // expect.poll gives up after a second by default, too soon for a loaded machine.
    expect: { poll: { timeout: 15_000 } },
  },
});
