import { Component, signal, viewChild } from '@angular/core';
import { DialogModule } from 'primeng/dialog';
import { ImageViewerComponent } from '../../ui/shared/image-viewer/image-viewer.component';

declare global {
  interface Window {
    imageViewerView?: {
      setPath(path: string): void;
      setShown(shown: boolean): void;
      viewer(): ImageViewerComponent | undefined;
      dialogVisible(): boolean;
    };
  }
}

/**
 * One image viewer in a box of `width` by `height` pixels (default 800 by 640), or, with
 * `dialog=1`, inside a dialog that closes on Escape. The test changes the path, removes the
 * viewer and reads its state on `window`.
 */
@Component({
  selector: 'app-image-viewer-view',
  imports: [DialogModule, ImageViewerComponent],
  template: `
    @if (inDialog) {
      <p-dialog header="slip" [(visible)]="dialogVisible" [modal]="true" [closeOnEscape]="true">
        <div id="box" [style.width.px]="width" [style.height.px]="height">
          @if (shown()) {
            <app-image-viewer [path]="path()" alt="slip" />
          }
        </div>
      </p-dialog>
    } @else {
      <div id="box" [style.width.px]="width" [style.height.px]="height">
        @if (shown()) {
          <app-image-viewer [path]="path()" alt="slip" />
        }
      </div>
    }
  `,
})
export class ImageViewerViewComponent {
  private readonly query = new URLSearchParams(location.search);
  protected readonly inDialog = this.query.get('dialog') === '1';
  protected readonly width = Number(this.query.get('width') ?? 800);
  protected readonly height = Number(this.query.get('height') ?? 640);
  protected readonly path = signal(this.query.get('path') ?? '');
  protected readonly shown = signal(true);
  protected dialogVisible = true;
  private readonly viewer = viewChild(ImageViewerComponent);

  constructor() {
    window.imageViewerView = {
      setPath: (path) => this.path.set(path),
      setShown: (shown) => this.shown.set(shown),
      viewer: () => this.viewer(),
      dialogVisible: () => this.dialogVisible,
    };
  }
}
