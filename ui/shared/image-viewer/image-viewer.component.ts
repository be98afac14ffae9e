import {
  afterNextRender,
  Component,
  computed,
  DestroyRef,
  effect,
  ElementRef,
  inject,
  input,
  OnDestroy,
  signal,
  untracked,
  viewChild,
} from '@angular/core';
import { DOCUMENT } from '@angular/common';
import { ButtonModule } from 'primeng/button';
import { FileImgComponent, type ImageSize } from '../file-img/file-img.component';
import {
  fitSize,
  normalizeRotation,
  rotationFitFactor,
  stageTransform,
  zoomAround,
  zoomPercent,
  type Size,
  type ViewerState,
} from './viewer-geometry';

const WHEEL_FACTOR = 1.1;
const BUTTON_FACTOR = 1.25;

/** One item of the toolbar, in order; a button's title is also its accessible label. */
interface Tool {
  kind: 'button' | 'label' | 'separator';
  title: string;
  icon: string;
  run: () => void;
}

const nothing = () => {};
const ZOOM_LABEL: Tool = { kind: 'label', title: '', icon: '', run: nothing };
const SEPARATOR: Tool = { kind: 'separator', title: '', icon: '', run: nothing };

interface Drag {
  pointerId: number;
  x: number;
  y: number;
  tx: number;
  ty: number;
}

/**
 * One slip image to read: zoom, quarter turns, pan and full screen. The image is drawn once,
 * fitted into the stage; every view change only rewrites the stage's transform.
 */
@Component({
  selector: 'app-image-viewer',
  imports: [ButtonModule, FileImgComponent],
  templateUrl: './image-viewer.component.html',
  styleUrl: './image-viewer.component.css',
})
export class ImageViewerComponent implements OnDestroy {
  private readonly document = inject(DOCUMENT);
  private readonly host: HTMLElement = inject(ElementRef).nativeElement;

  readonly path = input.required<string>();
  readonly alt = input('');

  readonly scale = signal(1);
  readonly tx = signal(0);
  readonly ty = signal(0);
  readonly rotation = signal(0);
  readonly fullscreen = signal(false);
  readonly dragging = signal(false);
  readonly viewportSize = signal<Size>({ width: 0, height: 0 });
  readonly naturalSize = signal<Size>({ width: 0, height: 0 });

  readonly rotFitFactor = computed(() => {
    const viewport = this.viewportSize();
    const natural = this.naturalSize();
    const fit = fitSize(viewport.width, viewport.height, natural.width, natural.height);
    return rotationFitFactor(
      viewport.width,
      viewport.height,
      fit.width,
      fit.height,
      this.rotation(),
    );
  });
  readonly transform = computed(() => stageTransform(this.state(), this.rotFitFactor()));
  readonly zoomPercent = computed(() => zoomPercent(this.scale()));

  private readonly button = (title: string, icon: string, run: () => void): Tool => ({
    kind: 'button',
    title,
    icon,
    run,
  });
  readonly toolbar = computed<Tool[]>(() => [
    this.button('縮小', 'pi pi-search-minus', () => this.zoomOut()),
    ZOOM_LABEL,
    this.button('放大', 'pi pi-search-plus', () => this.zoomIn()),
    SEPARATOR,
    this.button('逆時針旋轉', 'pi pi-replay', () => this.rotateCcw()),
    this.button('順時針旋轉', 'pi pi-refresh', () => this.rotateCw()),
    SEPARATOR,
    this.button('重置', 'pi pi-expand', () => this.reset()),
    this.fullscreen()
      ? this.button('退出全螢幕', 'pi pi-window-minimize', () => this.toggleFullscreen())
      : this.button('全螢幕', 'pi pi-window-maximize', () => this.toggleFullscreen()),
  ]);

  readonly root = viewChild.required<ElementRef<HTMLElement>>('root');
  readonly viewport = viewChild.required<ElementRef<HTMLElement>>('viewport');

  private placeholder: Comment | null = null;
  private unlistenKey: (() => void) | null = null;
  private drag: Drag | null = null;

  constructor() {
    effect(() => {
      this.path();
      untracked(() => {
        this.naturalSize.set({ width: 0, height: 0 });
        this.reset();
        this.exitFullscreen();
      });
    });

    const destroyRef = inject(DestroyRef);
    afterNextRender(() => {
      const viewport = this.viewport().nativeElement;
      this.readViewportSize();
      const observer = new ResizeObserver(() => this.readViewportSize());
      observer.observe(viewport);
      destroyRef.onDestroy(() => observer.disconnect());
    });
  }

  ngOnDestroy(): void {
    // The root may be in the document body; it goes back first so that nothing is left there.
    this.exitFullscreen();
  }

  state(): ViewerState {
    return { scale: this.scale(), tx: this.tx(), ty: this.ty(), rotation: this.rotation() };
  }

  apply(state: ViewerState): void {
    this.scale.set(state.scale);
    this.tx.set(state.tx);
    this.ty.set(state.ty);
    this.rotation.set(state.rotation);
  }

  zoomIn(): void {
    this.apply(zoomAround(this.state(), BUTTON_FACTOR, 0, 0));
  }

  zoomOut(): void {
    this.apply(zoomAround(this.state(), 1 / BUTTON_FACTOR, 0, 0));
  }

  rotateCw(): void {
    this.turn(90);
  }

  rotateCcw(): void {
    this.turn(-90);
  }

  private turn(change: number): void {
    this.apply({
      ...this.state(),
      rotation: normalizeRotation(this.rotation(), change),
      tx: 0,
      ty: 0,
    });
  }

  reset(): void {
    this.apply({ scale: 1, tx: 0, ty: 0, rotation: 0 });
  }

  toggleFullscreen(): void {
    if (this.fullscreen()) {
      this.exitFullscreen();
    } else {
      this.enterFullscreen();
    }
  }

  onWheel(event: WheelEvent): void {
    event.preventDefault();
    const box = this.viewport().nativeElement.getBoundingClientRect();
    const px = event.clientX - (box.left + box.width / 2);
    const py = event.clientY - (box.top + box.height / 2);
    const factor = event.deltaY < 0 ? WHEEL_FACTOR : 1 / WHEEL_FACTOR;
    this.apply(zoomAround(this.state(), factor, px, py));
  }

  onPointerDown(event: PointerEvent): void {
    if (event.button !== 0) {
      return;
    }
    event.preventDefault();
    this.viewport().nativeElement.setPointerCapture(event.pointerId);
    this.drag = {
      pointerId: event.pointerId,
      x: event.clientX,
      y: event.clientY,
      tx: this.tx(),
      ty: this.ty(),
    };
    this.dragging.set(true);
  }

  onPointerMove(event: PointerEvent): void {
    const drag = this.drag;
    if (!drag || event.pointerId !== drag.pointerId) {
      return;
    }
    this.tx.set(drag.tx + (event.clientX - drag.x));
    this.ty.set(drag.ty + (event.clientY - drag.y));
  }

  onPointerUp(event: PointerEvent): void {
    if (!this.drag || event.pointerId !== this.drag.pointerId) {
      return;
    }
    this.drag = null;
    this.dragging.set(false);
  }

  onImageLoaded(size: ImageSize): void {
    this.naturalSize.set({ width: size.width, height: size.height });
  }

  readViewportSize(): void {
    const viewport = this.viewport().nativeElement;
    this.viewportSize.set({ width: viewport.clientWidth, height: viewport.clientHeight });
  }

  enterFullscreen(): void {
    if (this.fullscreen()) {
      return;
    }
    const root = this.root().nativeElement;
    const placeholder = this.document.createComment('image-viewer-placeholder');
    root.parentNode?.insertBefore(placeholder, root);
    this.placeholder = placeholder;
    this.document.body.appendChild(root);
    root.classList.add('fullscreen');
    this.listenEscape();
    this.tx.set(0);
    this.ty.set(0);
    this.fullscreen.set(true);
  }

  exitFullscreen(): void {
    if (!this.fullscreen()) {
      return;
    }
    this.unlistenKey?.();
    this.unlistenKey = null;
    const root = this.root().nativeElement;
    root.classList.remove('fullscreen');
    const placeholder = this.placeholder;
    if (placeholder?.parentNode) {
      placeholder.parentNode.insertBefore(root, placeholder);
      placeholder.remove();
    } else {
      this.host.appendChild(root);
    }
    this.placeholder = null;
    this.tx.set(0);
    this.ty.set(0);
    this.fullscreen.set(false);
  }

  // Capture phase on the document, so that Escape leaves full screen before a dialog around
  // the viewer sees the key and closes.
  private listenEscape(): void {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') {
        return;
      }
      event.stopImmediatePropagation();
      event.preventDefault();
      this.exitFullscreen();
    };
    this.document.addEventListener('keydown', onKey, true);
    this.unlistenKey = () => this.document.removeEventListener('keydown', onKey, true);
  }
}
