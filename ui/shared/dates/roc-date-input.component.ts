import { ChangeDetectionStrategy, Component, input, model } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { DatePickerModule } from 'primeng/datepicker';
import { RocYearDirective } from './roc-year.directive';

/**
 * The one control for typing or picking a calendar date: the kit's single-date picker with ROC
 * years, the format year-month-day, a calendar button and its panel on the page body, so that
 * it opens above dialogs and outside any scrolling area. Checked only when its own inputs or
 * the picker change: the picker renders its whole month even while closed, so checking it along
 * with every change of the page around it is costly.
 */
@Component({
  selector: 'app-roc-date-input',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [DatePickerModule, FormsModule, RocYearDirective],
  template: `
    <p-datepicker
      rocYear
      [ngModel]="value()"
      (ngModelChange)="value.set($event)"
      [ngModelOptions]="{ standalone: true }"
      selectionMode="single"
      dateFormat="yy-mm-dd"
      appendTo="body"
      [showIcon]="true"
      [showButtonBar]="showButtonBar()"
      [inputId]="inputId()"
      [name]="name()"
      [disabled]="disabled()"
      styleClass="roc-date-input"
    />
  `,
  styles: `
    :host {
      display: block;
    }
    :host ::ng-deep .roc-date-input {
      width: 100%;
    }
  `,
})
export class RocDateInputComponent {
  /** A local calendar date (its local midnight) or null. */
  readonly value = model<Date | null>(null);
  readonly inputId = input<string | undefined>(undefined);
  readonly name = input('');
  readonly disabled = input(false);
  /** The kit's bar with "今天" and "清除"; the search filters have it, the field grid not. */
  readonly showButtonBar = input(false);
}
