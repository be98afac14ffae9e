import { Component, signal } from '@angular/core';
import { FileImgComponent, type ImageSize } from '../../ui/shared/file-img/file-img.component';

declare global {
  interface Window {
    fileImgView?: { setPath(path: string): void; loaded: ImageSize[] };
  }
}

/**
 * One image display in a box of `width` by `height` pixels (default 200 by 200). `path` and `fit` ("cover", "contain", "cover=false"
 * or none) come from the address; the test changes the path and reads `loaded` on `window`.
 */
@Component({
  selector: 'app-file-img-view',
  imports: [FileImgComponent],
  template: `
    <div
      id="box"
      [style.width.px]="width"
      [style.height.px]="height"
      style="background: rgb(0, 0, 255)"
    >
      @switch (fit) {
        @case ('cover') {
          <app-file-img cover [path]="path()" alt="slip" (loaded)="onLoaded($event)" />
        }
        @case ('contain') {
          <app-file-img contain [path]="path()" alt="slip" (loaded)="onLoaded($event)" />
        }
        @case ('cover=false') {
          <app-file-img cover="false" [path]="path()" alt="slip" (loaded)="onLoaded($event)" />
        }
        @default {
          <app-file-img [path]="path()" alt="slip" (loaded)="onLoaded($event)" />
        }
      }
    </div>
  `,
})
export class FileImgViewComponent {
  private readonly query = new URLSearchParams(location.search);
  protected readonly fit = this.query.get('fit') ?? '';
  protected readonly width = Number(this.query.get('width') ?? 200);
  protected readonly height = Number(this.query.get('height') ?? 200);
  protected readonly path = signal(this.query.get('path') ?? '');
  private readonly loaded: ImageSize[] = [];

  constructor() {
    window.fileImgView = { setPath: (path) => this.path.set(path), loaded: this.loaded };
  }

  protected onLoaded(size: ImageSize): void {
    this.loaded.push(size);
  }
}
