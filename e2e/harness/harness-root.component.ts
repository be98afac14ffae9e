import { Component, OnInit, Type, signal } from '@angular/core';
import { NgComponentOutlet } from '@angular/common';
import { HARNESS_VIEWS } from './views';

/** Shows the one view that the address names; an unknown name shows its own text. */
@Component({
  selector: 'app-harness',
  imports: [NgComponentOutlet],
  template: `
    @if (view(); as v) {
      <ng-container *ngComponentOutlet="v" />
    } @else {
      <p id="harness-status">{{ status() }}</p>
    }
  `,
})
export class HarnessRootComponent implements OnInit {
  protected readonly view = signal<Type<unknown> | null>(null);
  protected readonly status = signal('loading');

  async ngOnInit(): Promise<void> {
    const name = new URLSearchParams(location.search).get('view') ?? '';
    const load = HARNESS_VIEWS[name];
    if (!load) {
      this.status.set(`unknown view: ${name}`);
      return;
    }
    this.view.set(await load());
  }
}
