import {
  booleanAttribute,
  Component,
  effect,
  input,
  output,
  signal,
  untracked,
} from '@angular/core';
import { imageUrl } from '../images';

/** The natural size of a loaded image, in pixels. */
export interface ImageSize {
  width: number;
  height: number;
}

/**
 * One image file of the data folder ("images/…" or "inbox/…"), shown through its asset
 * address: a spinner while the address is resolved, a picture icon when the address or the
 * image cannot be had.
 */
@Component({
  selector: 'app-file-img',
  template: `
    @if (failed()) {
      <div class="state"><i class="pi pi-image"></i></div>
    } @else if (src(); as address) {
      <img
        [src]="address"
        [alt]="alt()"
        draggable="false"
        (dragstart)="$event.preventDefault()"
        (load)="onLoad($event)"
        (error)="failed.set(true)"
      />
    } @else {
      <div class="state"><i class="pi pi-spin pi-spinner"></i></div>
    }
  `,
  styleUrl: './file-img.component.css',
  host: { '[class.cover]': 'cover()', '[class.contain]': 'contain()' },
})
export class FileImgComponent {
  readonly path = input.required<string>();
  readonly alt = input('');
  readonly cover = input(false, { transform: booleanAttribute });
  readonly contain = input(false, { transform: booleanAttribute });
  readonly loaded = output<ImageSize>();

  readonly src = signal<string | null>(null);
  readonly failed = signal(false);

  // Resolutions are not cancelled; each one carries its number, and only the latest may land,
  // so a slow answer for an earlier path never replaces the current image.
  private resolution = 0;

  constructor() {
    effect(() => {
      const path = this.path();
      untracked(() => this.resolve(path));
    });
  }

  private resolve(path: string): void {
    const current = ++this.resolution;
    this.src.set(null);
    this.failed.set(false);
    imageUrl(path).then(
      (address) => {
        if (current === this.resolution) {
          this.src.set(address);
        }
      },
      () => {
        if (current === this.resolution) {
          this.failed.set(true);
        }
      },
    );
  }

  protected onLoad(event: Event): void {
    const image = event.target as HTMLImageElement;
    this.loaded.emit({ width: image.naturalWidth, height: image.naturalHeight });
  }
}
