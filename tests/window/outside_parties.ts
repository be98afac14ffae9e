/**
 * The parties outside the window that the day run needs, taken from the end-to-end support:
 * the fake recognition platform on 127.0.0.1, and a phone (headless Chromium) sending a photo
 * through the real phone page. Run by outside_parties.mjs:
 *
 *   platform            prints {"url", "apiKey"}; answers "requests" on standard input with
 *                       the requests received so far, "tokens" with the tokens it issued;
 *                       stops when standard input closes.
 *   phone URL PHOTO...  opens the session's page at 127.0.0.1 and sends the photos through it.
 */
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { createInterface } from 'node:readline';
import { launchChromium } from '../../e2e/support/browser';
import { startFakePlatform } from '../../e2e/support/fake-platform';
import { postThroughPhonePage } from '../../e2e/support/phone';

async function platform(): Promise<void> {
  const server = await startFakePlatform();
  console.log(JSON.stringify({ url: server.url, apiKey: server.apiKey }));
  const lines = createInterface({ input: process.stdin });
  for await (const line of lines) {
    if (line.trim() === 'requests') {
      const seen = server.requests.map((request) => {
        const image = request.parts?.find((part) => part.name === 'image');
        return {
          path: request.path,
          signedIn: server.issuedTokens.has(String(request.headers['auth-token'] ?? '')),
          imageSha256: image ? createHash('sha256').update(image.data).digest('hex') : null,
        };
      });
      console.log(JSON.stringify(seen));
    } else if (line.trim() === 'tokens') {
      console.log(JSON.stringify([...server.issuedTokens]));
    }
  }
  await server.close();
}

async function phone(url: string, photos: string[]): Promise<void> {
  const browser = await launchChromium({ viewport: { width: 390, height: 844 } });
  try {
    const page = await browser.newPage();
    await postThroughPhonePage(
      page,
      url,
      photos.map((path) => ({ name: basename(path), buffer: readFileSync(path) })),
    );
    console.log(JSON.stringify({ status: (await page.locator('#status').textContent())?.trim() }));
  } finally {
    await browser.close();
  }
}

export async function run(args: string[]): Promise<void> {
  const [command, ...rest] = args;
  if (command === 'platform') {
    await platform();
  } else if (command === 'phone') {
    await phone(rest[0], rest.slice(1));
  } else {
    throw new Error(`unknown command ${command}`);
  }
}
