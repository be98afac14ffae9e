import type { Page, Route } from 'playwright-core';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Devhost } from './support/devhost';
import { openHarness } from './support/harness';
import { useHarnessSession } from './support/harness-session';
import { pagePixels } from './support/png-pixels';
import { drawImage, writeImageFile } from './support/test-images';

// What the harness view (e2e/harness/file-img-view.component.ts) puts on the page.
declare global {
  interface Window {
    fileImgView?: { setPath(path: string): void; loaded: { width: number; height: number }[] };
  }
}

const JOIN_CALL = '**/ipc/plugin%3Apath%7Cjoin';

/**
 * Holds back the bridge call that turns a path into its asset address, for the paths that
 * `held` picks, until the returned release is called.
 */
async function holdResolution(page: Page, held: (body: string) => boolean): Promise<() => void> {
  let release!: () => void;
  const gate = new Promise<void>((done) => (release = done));
  await page.route(JOIN_CALL, async (route: Route) => {
    if (held(route.request().postData() ?? '')) {
      await gate;
    }
    await route.continue();
  });
  return release;
}

const loaded = (page: Page) => page.evaluate(() => window.fileImgView!.loaded.slice());
const spinner = (page: Page) => page.locator('app-file-img .pi-spin.pi-spinner');
const pictureIcon = (page: Page) => page.locator('app-file-img .pi.pi-image');
const image = (page: Page) => page.locator('app-file-img img');

describe('the image display against the loopback host', () => {
  const session = useHarnessSession();
  let host: Devhost;
  let page: Page;
  let wide: string;
  let tall: string;

  beforeAll(() => {
    host = session.host();
    // Black side quarters, red middle half: a cover crop shows only red.
    wide = drawImage(host.dataDir, 'wide.png', [
      '-size',
      '400x200',
      'xc:black',
      '-fill',
      'red',
      '-draw',
      'rectangle 100,0 299,199',
    ]);
    tall = drawImage(host.dataDir, 'tall.jpg', ['-size', '120x300', 'xc:green']);
    writeImageFile(host.dataDir, 'text.png', 'this is no image\n');
  });

  beforeEach(() => {
    page = session.page();
  });

  it('spins while the address resolves, then shows the image and reports its natural size', async () => {
    const release = await holdResolution(page, () => true);
    await openHarness(page, host.url, 'file-img', `path=${wide}`);
    await expect.poll(() => spinner(page).count()).toBe(1);
    expect(await image(page).count()).toBe(0);
    release();
    await expect.poll(() => loaded(page)).toEqual([{ width: 400, height: 200 }]);
    expect(await spinner(page).count()).toBe(0);
    expect(await image(page).getAttribute('alt')).toBe('slip');
    expect(await image(page).getAttribute('draggable')).toBe('false');
    expect(await image(page).getAttribute('src')).toContain('/asset/');
  });

  it('starts over on a new path and reports the new size', async () => {
    await openHarness(page, host.url, 'file-img', `path=${wide}`);
    await expect.poll(() => loaded(page)).toHaveLength(1);
    const release = await holdResolution(page, (body) => body.includes('tall.jpg'));
    await page.evaluate((path) => window.fileImgView!.setPath(path), tall);
    await expect.poll(() => spinner(page).count()).toBe(1);
    release();
    await expect
      .poll(() => loaded(page))
      .toEqual([
        { width: 400, height: 200 },
        { width: 120, height: 300 },
      ]);
  });

  it.each([
    ['a missing file', 'images/none.png', false],
    ['a file that is no image', 'images/text.png', false],
    ['a path the host cannot resolve', 'images/wide.png', true],
  ])('ends %s in the picture icon, without loaded', async (_name, path, abortResolution) => {
    let release = () => {};
    if (abortResolution) {
      await page.route(JOIN_CALL, (route) => route.abort());
    } else {
      release = await holdResolution(page, () => true);
    }
    await openHarness(page, host.url, 'file-img', `path=${path}`);
    if (!abortResolution) {
      await expect.poll(() => spinner(page).count()).toBe(1);
      release();
    }
    await expect.poll(() => pictureIcon(page).count()).toBe(1);
    expect(await spinner(page).count()).toBe(0);
    expect(await image(page).count()).toBe(0);
    expect(await page.locator('app-file-img').innerText()).toBe('');
    expect(await loaded(page)).toEqual([]);
  });

  it('ends on the current path when the answer for an earlier one comes late', async () => {
    const release = await holdResolution(page, (body) => body.includes('wide.png'));
    await openHarness(page, host.url, 'file-img', `path=${wide}`);
    await expect.poll(() => spinner(page).count()).toBe(1);
    await page.evaluate((path) => window.fileImgView!.setPath(path), tall);
    await expect.poll(() => loaded(page)).toEqual([{ width: 120, height: 300 }]);
    release();
    // Wait until the held call has been answered and its reply had time to land.
    await page.waitForResponse((r) => r.url().includes('path%7Cjoin'));
    await page.evaluate(() => new Promise((done) => setTimeout(done, 300)));
    expect(await image(page).getAttribute('src')).toContain('tall.jpg');
    expect(await loaded(page)).toEqual([{ width: 120, height: 300 }]);
  });

  it('tells cover from contain by the pixels drawn in a square', async () => {
    type Rgb = [number, number, number];
    const red = ([r, g, b]: Rgb) => r > 200 && g < 60 && b < 60;
    const blue = ([r, g, b]: Rgb) => r < 60 && g < 60 && b > 200;
    const black = ([r, g, b]: Rgb) => r < 60 && g < 60 && b < 60;
    // Points (x, y) of the 200 by 200 box (blue behind the element) and what they must show.
    const cases: {
      fit: string;
      classes: string[];
      points: [number, number, (c: Rgb) => boolean][];
    }[] = [
      // Fills the square, cropped at both sides: only the red middle is left.
      {
        fit: 'cover',
        classes: ['cover'],
        points: [
          [5, 5, red],
          [5, 100, red],
          [195, 195, red],
        ],
      },
      // Whole: 200 by 100 in the middle, empty bands above and below.
      {
        fit: 'contain',
        classes: ['contain'],
        points: [
          [100, 45, blue],
          [5, 100, black],
          [100, 100, red],
          [195, 100, black],
          [100, 155, blue],
        ],
      },
      // As wide as the element and as high as its shape: 200 by 100 at the top.
      {
        fit: 'cover=false',
        classes: [],
        points: [
          [5, 5, black],
          [100, 50, red],
          [100, 150, blue],
        ],
      },
    ];
    for (const { fit, classes, points } of cases) {
      await openHarness(page, host.url, 'file-img', `path=${wide}&fit=${fit}`);
      await expect.poll(() => loaded(page)).toHaveLength(1);
      const className = (await page.locator('app-file-img').getAttribute('class')) ?? '';
      expect(
        className.split(/\s+/).filter((c) => c === 'cover' || c === 'contain'),
        fit,
      ).toEqual(classes);
      const pixels = await pagePixels(page, (await page.locator('#box').boundingBox())!);
      for (const [x, y, colour] of points) {
        expect(colour(pixels.at(x, y)), `${fit} at (${x}, ${y}): ${pixels.at(x, y)}`).toBe(true);
      }
    }
  });
});
