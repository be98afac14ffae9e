import type { Page } from 'playwright-core';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Devhost } from './support/devhost';
import { openHarness } from './support/harness';
import { useHarnessSession } from './support/harness-session';
import { boxOf, pagePixels } from './support/png-pixels';
import { drawImage } from './support/test-images';

interface State {
  scale: number;
  tx: number;
  ty: number;
  rotation: number;
}

// What the harness view (e2e/harness/image-viewer-view.component.ts) puts on the page; the
// viewer's members are read through it.
declare global {
  interface Window {
    imageViewerView?: {
      setPath(path: string): void;
      setShown(shown: boolean): void;
      viewer():
        | {
            state(): State;
            fullscreen(): boolean;
            dragging(): boolean;
            rotFitFactor(): number;
            transform(): string;
            viewportSize(): { width: number; height: number };
          }
        | undefined;
      dialogVisible(): boolean;
    };
  }
}

type Rgb = [number, number, number];
const isMarker = ([r, g, b]: Rgb) => r < 80 && g > 180 && b < 80;
const isRed = ([r, g, b]: Rgb) => r > 200 && g < 60 && b < 60;

const state = (page: Page) => page.evaluate(() => window.imageViewerView!.viewer()!.state());
const fullscreen = (page: Page) =>
  page.evaluate(() => window.imageViewerView!.viewer()?.fullscreen() ?? null);
const zoomLabel = (page: Page) => page.locator('.zoom-label').textContent();
/** Lets the page draw the last change before it is looked at. */
const frames = (page: Page) =>
  page.evaluate(
    () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
  );

/** Clicks a toolbar button and waits until the page has drawn what it changed. */
async function press(page: Page, title: string): Promise<void> {
  await page.locator(`button[title="${title}"]`).click();
  await frames(page);
}
const placeholders = (page: Page) =>
  page.evaluate(() => {
    const walker = document.createTreeWalker(document, NodeFilter.SHOW_COMMENT);
    let found = 0;
    while (walker.nextNode()) {
      found += walker.currentNode.nodeValue === 'image-viewer-placeholder' ? 1 : 0;
    }
    return found;
  });
const rootParent = (page: Page) =>
  page.evaluate(() => document.querySelector('.viewer')?.parentElement?.tagName.toLowerCase());

async function viewportBox(page: Page) {
  return (await page.locator('.viewport').boundingBox())!;
}

/** The on-screen box of the pixels that `match` picks inside the viewport, in page pixels. */
async function drawnBox(page: Page, match: (rgb: Rgb) => boolean) {
  const viewport = await viewportBox(page);
  const box = boxOf(await pagePixels(page, viewport), match);
  if (!box) {
    throw new Error('nothing of that colour drawn in the viewport');
  }
  return {
    x: viewport.x + (box.left + box.right + 1) / 2,
    y: viewport.y + (box.top + box.bottom + 1) / 2,
    width: box.right - box.left + 1,
    height: box.bottom - box.top + 1,
  };
}

describe('the image viewer against the loopback host', () => {
  const session = useHarnessSession();
  let host: Devhost;
  let page: Page;
  let marker: string;
  let portrait: string;
  let other: string;

  beforeAll(() => {
    host = session.host();
    // Dark grey with a green square well away from the centre.
    marker = drawImage(host.dataDir, 'marker.png', [
      '-size',
      '600x800',
      'xc:#202020',
      '-fill',
      '#00ff00',
      '-draw',
      'rectangle 120,150 135,165',
    ]);
    portrait = drawImage(host.dataDir, 'portrait.png', ['-size', '300x400', 'xc:red']);
    other = drawImage(host.dataDir, 'other.jpg', ['-size', '200x100', 'xc:blue']);
  });

  beforeEach(() => {
    page = session.page();
  });

  async function open(path: string, query = ''): Promise<void> {
    await openHarness(page, host.url, 'image-viewer', `path=${path}${query ? '&' + query : ''}`);
    await expect.poll(() => page.locator('.stage img').count()).toBe(1);
    await page.locator('.stage img').evaluate((img: HTMLImageElement) => img.decode());
    await expect
      .poll(() => page.evaluate(() => window.imageViewerView!.viewer()!.viewportSize().width))
      .toBeGreaterThan(0);
  }

  it('steps the zoom label through the button sequence and stops at the limits', async () => {
    await open(marker);
    expect(await zoomLabel(page)).toBe('100%');
    const seen: (string | null)[] = [];
    for (let i = 0; i < 10; i++) {
      await press(page, '放大');
      seen.push(await zoomLabel(page));
    }
    expect(seen).toEqual([
      '125%',
      '156%',
      '195%',
      '244%',
      '305%',
      '381%',
      '477%',
      '596%',
      '745%',
      '800%',
    ]);
    // Pan first, so that an eleventh press could be seen moving it.
    const box = await viewportBox(page);
    await page.mouse.move(box.x + 100, box.y + 100);
    await page.mouse.down();
    await page.mouse.move(box.x + 160, box.y + 130);
    await page.mouse.up();
    const before = await state(page);
    expect(before).toMatchObject({ scale: 8, tx: 60, ty: 30 });
    await press(page, '放大');
    expect(await state(page)).toEqual(before);
    expect(await zoomLabel(page)).toBe('800%');

    await press(page, '重置');
    const down: (string | null)[] = [];
    for (let i = 0; i < 8; i++) {
      await press(page, '縮小');
      down.push(await zoomLabel(page));
    }
    expect(down).toEqual(['80%', '64%', '51%', '41%', '33%', '26%', '21%', '20%']);
  });

  it('zooms by the wheel about the pointer, keeping the image point under it on the screen', async () => {
    await open(marker);
    const box = await viewportBox(page);
    const start = await drawnBox(page, isMarker);
    // Far enough from the centre that zooming about the centre would move it a lot.
    expect(Math.abs(start.x - (box.x + box.width / 2))).toBeGreaterThan(100);
    expect(Math.abs(start.y - (box.y + box.height / 2))).toBeGreaterThan(100);
    await page.mouse.move(start.x, start.y);
    for (let i = 0; i < 4; i++) {
      await page.mouse.wheel(0, -100);
    }
    await expect.poll(async () => (await state(page)).scale).toBeCloseTo(1.1 ** 4, 9);
    await frames(page);
    const zoomed = await drawnBox(page, isMarker);
    expect(zoomed.width).toBeGreaterThan(start.width * 1.3);
    expect(Math.abs(zoomed.x - start.x)).toBeLessThanOrEqual(1.5);
    expect(Math.abs(zoomed.y - start.y)).toBeLessThanOrEqual(1.5);

    // Out again past the same point: down the wheel zooms out.
    for (let i = 0; i < 2; i++) {
      await page.mouse.wheel(0, 100);
    }
    await expect.poll(async () => (await state(page)).scale).toBeCloseTo(1.1 ** 2, 9);
    await frames(page);
    const back = await drawnBox(page, isMarker);
    expect(Math.abs(back.x - start.x)).toBeLessThanOrEqual(1.5);
    expect(Math.abs(back.y - start.y)).toBeLessThanOrEqual(1.5);

    // At either limit a further step changes nothing, pan included.
    for (const [deltaY, limit, steps] of [
      [-100, 8, 30],
      [100, 0.2, 45],
    ] as const) {
      await page.mouse.move(box.x + 120 + steps, box.y + 90);
      for (let i = 0; i < steps; i++) {
        await page.mouse.wheel(0, deltaY);
      }
      await expect.poll(async () => (await state(page)).scale).toBe(limit);
      const atLimit = await state(page);
      await page.mouse.move(box.x + 300, box.y + 200);
      await page.mouse.wheel(0, deltaY);
      await frames(page);
      expect(await state(page)).toEqual(atLimit);
    }
  });

  it('pans with the main button while it is held, even outside the viewport', async () => {
    await open(marker);
    const box = await viewportBox(page);
    const [x0, y0] = [box.x + box.width / 2, box.y + box.height / 2];
    await press(page, '放大');
    const zoomedScale = (await state(page)).scale;
    const dragging = () => page.evaluate(() => window.imageViewerView!.viewer()!.dragging());
    const draggingClass = () =>
      page.evaluate(() => document.querySelector('.viewer')!.classList.contains('dragging'));

    // The right button does nothing.
    await page.mouse.move(x0, y0);
    await page.mouse.down({ button: 'right' });
    await page.mouse.move(x0 + 100, y0 + 50);
    expect(await dragging()).toBe(false);
    await page.mouse.up({ button: 'right' });
    expect(await state(page)).toMatchObject({ tx: 0, ty: 0 });

    const before = await drawnBox(page, isMarker);
    await page.mouse.move(x0, y0);
    await page.mouse.down();
    expect(await dragging()).toBe(true);
    await expect.poll(draggingClass).toBe(true);
    await page.mouse.move(x0 + 40, y0 - 30);
    await frames(page);
    const moved = await drawnBox(page, isMarker);
    // One to one on the screen, whatever the zoom.
    expect(moved.x - before.x).toBeCloseTo(40, 0);
    expect(moved.y - before.y).toBeCloseTo(-30, 0);

    // Out past the viewport's right and bottom edges: still the drag.
    const outside = { x: box.x + box.width + 150, y: box.y + box.height + 60 };
    await page.mouse.move(outside.x, outside.y);
    expect(await state(page)).toMatchObject({ tx: outside.x - x0, ty: outside.y - y0 });
    await page.mouse.up();
    expect(await dragging()).toBe(false);
    await expect.poll(draggingClass).toBe(false);
    await page.mouse.move(outside.x + 50, outside.y - 50);
    expect(await state(page)).toEqual({
      scale: zoomedScale,
      tx: outside.x - x0,
      ty: outside.y - y0,
      rotation: 0,
    });
  });

  it('turns in quarter turns, putting the pan back and keeping the zoom', async () => {
    await open(marker);
    await press(page, '放大');
    const turns: State[] = [];
    for (let i = 0; i < 4; i++) {
      const box = await viewportBox(page);
      await page.mouse.move(box.x + 200, box.y + 200);
      await page.mouse.down();
      await page.mouse.move(box.x + 230, box.y + 190);
      await page.mouse.up();
      await press(page, '順時針旋轉');
      turns.push(await state(page));
    }
    expect(turns.map((s) => s.rotation)).toEqual([90, 180, 270, 0]);
    expect(turns.every((s) => s.tx === 0 && s.ty === 0 && s.scale === 1.25)).toBe(true);
    expect(await zoomLabel(page)).toBe('125%');
    await press(page, '逆時針旋轉');
    expect(await state(page)).toEqual({ scale: 1.25, tx: 0, ty: 0, rotation: 270 });
    expect(await page.locator('.stage').getAttribute('style')).toContain('rotate(270deg)');
  });

  it('grows a portrait image turned on its side until it fills the landscape viewport', async () => {
    await open(portrait);
    const viewer = () =>
      page.evaluate(() => {
        const v = window.imageViewerView!.viewer()!;
        return { viewport: v.viewportSize(), factor: v.rotFitFactor() };
      });
    const { viewport } = await viewer();
    expect(viewport.width).toBeGreaterThan(viewport.height);
    const upright = await drawnBox(page, isRed);
    expect(upright.height).toBeCloseTo(viewport.height, -0.5);
    expect(upright.width).toBeCloseTo((viewport.height * 3) / 4, -0.5);

    await press(page, '順時針旋轉');
    await frames(page);
    expect((await viewer()).factor).toBeGreaterThan(1);
    const turned = await drawnBox(page, isRed);
    // Fills one side whole and stays inside the other.
    const fillsWidth = Math.abs(turned.width - viewport.width) <= 1.5;
    const fillsHeight = Math.abs(turned.height - viewport.height) <= 1.5;
    expect(fillsWidth || fillsHeight, JSON.stringify({ turned, viewport })).toBe(true);
    expect(turned.width).toBeLessThanOrEqual(viewport.width + 1);
    expect(turned.height).toBeLessThanOrEqual(viewport.height + 1);
    expect(turned.width / turned.height).toBeCloseTo(4 / 3, 1);

    await press(page, '逆時針旋轉');
    await frames(page);
    expect((await viewer()).factor).toBe(1);
    const again = await drawnBox(page, isRed);
    expect(again.width).toBeCloseTo(upright.width, 0);
    expect(again.height).toBeCloseTo(upright.height, 0);
  });

  it('follows the viewport size as it changes, and keeps the turned image filling it', async () => {
    await open(portrait);
    const size = () => page.evaluate(() => window.imageViewerView!.viewer()!.viewportSize());
    const first = await size();
    expect(first.width).toBe(800);
    await press(page, '順時針旋轉');
    await page.evaluate(() => {
      const box = document.querySelector<HTMLElement>('#box')!;
      box.style.width = '1000px';
      box.style.height = '500px';
    });
    await expect.poll(size).toMatchObject({ width: 1000 });
    const { height } = await size();
    expect(height).toBeLessThan(first.height);
    await frames(page);
    const turned = await drawnBox(page, isRed);
    // A 4:3 picture in a wider viewport: it fills the height.
    expect(Math.abs(turned.height - height)).toBeLessThanOrEqual(1.5);
  });

  it('leaves full screen on the first Escape inside a dialog; the second closes the dialog', async () => {
    await open(marker, 'dialog=1');
    expect(await rootParent(page)).toBe('app-image-viewer');
    await press(page, '放大');
    await press(page, '全螢幕');
    expect(await fullscreen(page)).toBe(true);
    expect(await rootParent(page)).toBe('body');
    expect(await placeholders(page)).toBe(1);
    const look = await page.evaluate(() => {
      const root = document.querySelector('.viewer')!;
      const style = getComputedStyle(root);
      const box = root.getBoundingClientRect();
      return {
        position: style.position,
        zIndex: style.zIndex,
        background: style.backgroundColor,
        toolbar: getComputedStyle(root.querySelector('.toolbar')!).backgroundColor,
        label: getComputedStyle(root.querySelector('.zoom-label')!).color,
        box: [box.left, box.top, box.width, box.height],
        window: [innerWidth, innerHeight],
      };
    });
    expect(look).toMatchObject({
      position: 'fixed',
      zIndex: '10000',
      background: 'rgb(17, 17, 17)',
      toolbar: 'rgba(0, 0, 0, 0.6)',
    });
    expect(look.label).toMatch(/^rgba\(255, 255, 255, 0\.85/);
    expect(look.box).toEqual([0, 0, ...look.window]);
    expect(await page.locator('button[title="退出全螢幕"] .pi-window-minimize').count()).toBe(1);
    expect(await zoomLabel(page)).toBe('125%');

    await page.keyboard.press('Escape');
    await frames(page);
    expect(await fullscreen(page)).toBe(false);
    expect(await rootParent(page)).toBe('app-image-viewer');
    expect(await placeholders(page)).toBe(0);
    expect(await page.locator('button[title="全螢幕"] .pi-window-maximize').count()).toBe(1);
    await frames(page);
    expect(await page.evaluate(() => window.imageViewerView!.dialogVisible())).toBe(true);
    expect(await page.locator('.p-dialog').count()).toBe(1);

    await page.keyboard.press('Escape');
    await expect
      .poll(() => page.evaluate(() => window.imageViewerView!.dialogVisible()))
      .toBe(false);
    await expect.poll(() => page.locator('.viewer').count()).toBe(0);
  });

  it('leaves full screen at 100% on a new path, and leaves nothing in the body when removed', async () => {
    await open(marker);
    await press(page, '放大');
    await press(page, '順時針旋轉');
    await press(page, '全螢幕');
    expect(await rootParent(page)).toBe('body');
    await page.evaluate((path) => window.imageViewerView!.setPath(path), other);
    await expect.poll(() => fullscreen(page)).toBe(false);
    expect(await zoomLabel(page)).toBe('100%');
    expect(await state(page)).toEqual({ scale: 1, tx: 0, ty: 0, rotation: 0 });
    expect(await rootParent(page)).toBe('app-image-viewer');
    expect(await placeholders(page)).toBe(0);
    await expect.poll(() => page.locator('.stage img').getAttribute('src')).toContain('other.jpg');

    await press(page, '全螢幕');
    expect(await rootParent(page)).toBe('body');
    await page.evaluate(() => window.imageViewerView!.setShown(false));
    await expect.poll(() => page.locator('app-image-viewer').count()).toBe(0);
    expect(await page.locator('.viewer').count()).toBe(0);
    expect(await placeholders(page)).toBe(0);
    // Escape no longer belongs to a viewer that is gone.
    const seen = await page.evaluate(() => {
      let reached = false;
      document.addEventListener('keydown', () => (reached = true), { once: true });
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      return reached;
    });
    expect(seen).toBe(true);
  });

  it('loads each image once, however much the view is zoomed, panned and turned', async () => {
    const assets: string[] = [];
    page.on('request', (request) => {
      if (request.url().includes('/asset/')) {
        assets.push(decodeURIComponent(request.url()));
      }
    });
    await open(marker);
    const image = page.locator('.stage img');
    await image.evaluate((img) => ((img as unknown as { mark: number }).mark = 1));
    const layout = () =>
      image.evaluate((img: HTMLImageElement) => [img.offsetWidth, img.offsetHeight]);
    const before = await layout();

    const box = await viewportBox(page);
    await page.mouse.move(box.x + 250, box.y + 200);
    for (let i = 0; i < 5; i++) {
      await page.mouse.wheel(0, -100);
    }
    await page.mouse.down();
    await page.mouse.move(box.x + 350, box.y + 260, { steps: 5 });
    await page.mouse.up();
    for (const title of [
      '順時針旋轉',
      '放大',
      '縮小',
      '逆時針旋轉',
      '全螢幕',
      '退出全螢幕',
      '重置',
    ]) {
      await press(page, title);
    }
    await frames(page);
    expect(await image.evaluate((img) => (img as unknown as { mark?: number }).mark)).toBe(1);
    expect(await layout()).toEqual(before);
    expect(assets.filter((url) => url.endsWith('/images/marker.png'))).toHaveLength(1);

    await page.evaluate((path) => window.imageViewerView!.setPath(path), portrait);
    await expect
      .poll(() => assets.filter((url) => url.endsWith('/images/portrait.png')))
      .toHaveLength(1);
  });
});
