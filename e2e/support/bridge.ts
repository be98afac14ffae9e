/**
 * Puts the interface's own bridge client (ui/shared/invoke.ts, compiled on the fly) into a page
 * served by the loopback host, so tests call the real invoke() from the page's origin.
 */
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import ts from 'typescript';
import { repositoryRoot } from './devhost';

/** How a call ended, in a form that crosses from the page to the test. */
export type Outcome =
  | { settled: 'resolved'; value: unknown; bytes: string | null }
  | { settled: 'rejected'; reason: unknown; reasonType: string };

let compiled: string | null = null;

function bridgeModule(): string {
  if (compiled === null) {
    const source = readFileSync(join(repositoryRoot(), 'ui/shared/invoke.ts'), 'utf8');
    compiled = ts.transpileModule(source, {
      compilerOptions: { module: ts.ModuleKind.ES2022, target: ts.ScriptTarget.ES2022 },
    }).outputText;
  }
  return compiled;
}

export async function installBridge(page: Page): Promise<void> {
  // Passed as text: the test runner would otherwise rewrite the dynamic import for Node.
  await page.evaluate(`(async (source) => {
    const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
    try {
      window.quillmarkBridge = await import(url);
    } finally {
      URL.revokeObjectURL(url);
    }
  })(${JSON.stringify(bridgeModule())})`);
}

export interface PageCall {
  /** JSON arguments, or raw bytes sent as a Uint8Array. */
  args?: Record<string, unknown> | { bytes: number[] };
  headers?: Record<string, string>;
}

/** Calls invoke() inside the page; an ArrayBuffer reply comes back as its bytes in hex. */
export function invokeInPage(page: Page, cmd: string, call: PageCall = {}): Promise<Outcome> {
  return page.evaluate(
    async ({ cmd, args, headers }) => {
      type Bridge = {
        invoke(
          cmd: string,
          args?: unknown,
          options?: { headers?: Record<string, string> },
        ): Promise<unknown>;
      };
      const bridge = (window as unknown as { quillmarkBridge: Bridge }).quillmarkBridge;
      const payload =
        args && Array.isArray((args as { bytes?: unknown }).bytes)
          ? new Uint8Array((args as { bytes: number[] }).bytes)
          : args;
      try {
        const value = await bridge.invoke(cmd, payload, { headers });
        const bytes =
          value instanceof ArrayBuffer
            ? Array.from(new Uint8Array(value), (b) => b.toString(16).padStart(2, '0')).join('')
            : null;
        return { settled: 'resolved' as const, value: bytes ? null : value, bytes };
      } catch (reason) {
        return {
          settled: 'rejected' as const,
          reason: reason instanceof Error ? String(reason) : reason,
          reasonType: reason instanceof Error ? 'Error' : typeof reason,
        };
      }
    },
    { cmd, args: call.args, headers: call.headers },
  );
}

/** Calls assetUrl() inside the page and fetches the address from there. */
export function fetchAssetInPage(
  page: Page,
  absolutePath: string,
): Promise<{ url: string; status: number; bytes: string }> {
  return page.evaluate(async (path) => {
    type Bridge = { assetUrl(path: string): string };
    const bridge = (window as unknown as { quillmarkBridge: Bridge }).quillmarkBridge;
    const url = bridge.assetUrl(path);
    const response = await fetch(url);
    return {
      url,
      status: response.status,
      bytes: Array.from(new Uint8Array(await response.arrayBuffer()), (b) =>
        b.toString(16).padStart(2, '0'),
      ).join(''),
    };
  }, absolutePath);
}
