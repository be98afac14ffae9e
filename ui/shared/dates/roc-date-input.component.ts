import {
  ChangeDetectionStrategy,
  ChangeDetectorRef,
  Component,
  computed,
  ElementRef,
  inject,
  input,
  model,
  signal,
  viewChild,
} from '@angular/core';
import { FormsModule } from '@angular/forms';
import { PrimeNG } from 'primeng/config';
import { DatePicker, DatePickerModule } from 'primeng/datepicker';
import { CalendarIcon } from 'primeng/icons';
import { DatePickerStylesDirective, InputTextStylesDirective } from './kit-styles.directive';
import { rocDateText } from './roc-year';
import { RocYearDirective } from './roc-year.directive';

/** Whether a stand-in has put the picker's styles on the page; they stay once there. */
let kitStylesLoaded = false;

/**
 * The one control for typing or picking a calendar date: the kit's single-date picker with ROC
 * years, the format year-month-day, a calendar button and its panel on the page body, so that
 * it opens above dialogs and outside any scrolling area.
 *
 * The kit's picker builds its whole calendar month even while closed, which makes a screen of
 * many date fields slow to build and heavy to keep (a batch of review forms has three each).
 * Until the field is first focused or its calendar button pressed, it shows a stand-in made of
 * the picker's own elements and classes, with the date in the picker's own format; at that
 * moment the real picker takes its place and the focus, and keeps it from then on. Checked only
 * when its own inputs or the picker change, for the same cost.
 */
@Component({
  selector: 'app-roc-date-input',
  changeDetection: ChangeDetectionStrategy.OnPush,
  imports: [
    CalendarIcon,
    DatePickerModule,
    DatePickerStylesDirective,
    FormsModule,
    InputTextStylesDirective,
    RocYearDirective,
  ],
  template: `
    @if (pickerCreated()) {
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
    } @else {
      @if (loadsKitStyles) {
        <span appDatePickerStyles appInputTextStyles hidden></span>
      }
      <span
        class="p-datepicker p-component p-inputwrapper roc-date-input"
        [class.p-inputwrapper-filled]="value() !== null"
        style="position: relative"
      >
        <input
          type="text"
          role="combobox"
          aria-autocomplete="none"
          aria-haspopup="dialog"
          aria-expanded="false"
          autocomplete="off"
          class="p-inputtext p-component p-datepicker-input"
          [attr.id]="inputId()"
          [attr.name]="name()"
          [value]="shownText()"
          [disabled]="disabled()"
          (mousedown)="pressed = true"
          (focus)="pressed || createPicker(true)"
          (click)="createPicker()"
          (keydown)="createPicker()"
        />
        <button
          type="button"
          aria-haspopup="dialog"
          aria-expanded="false"
          class="p-datepicker-dropdown"
          [attr.aria-label]="chooseDateLabel"
          [disabled]="disabled()"
          (click)="createPicker()"
        >
          <svg data-p-icon="calendar"></svg>
        </button>
      </span>
    }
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

  private readonly host = inject<ElementRef<HTMLElement>>(ElementRef);
  private readonly changes = inject(ChangeDetectorRef);
  private readonly picker = viewChild(DatePicker);
  protected readonly pickerCreated = signal(false);
  protected readonly shownText = computed(() => {
    const date = this.value();
    return date ? rocDateText(date) : '';
  });
  /** The first stand-in of the page loads the styles it and every later one wear. */
  protected readonly loadsKitStyles = !kitStylesLoaded;
  protected readonly chooseDateLabel = inject(PrimeNG).getTranslation('chooseDate');
  /**
   * A press on the stand-in's text is under way: its focus waits for the click, by which time
   * the browser has put the caret (or a selection) where the pointer went.
   */
  protected pressed = false;

  constructor() {
    kitStylesLoaded = true;
  }

  /**
   * Puts the real picker in place of the stand-in within the event that asked for it and
   * focuses its field, which opens its panel as a first focus of the picker does; the key
   * being pressed, and every key after it, reach the picker. A caret or selection the pointer
   * made in the stand-in's text moves along; a focus that came by keyboard or script selects
   * the whole text, as tabbing into a field does.
   */
  protected createPicker(selectAll = false): void {
    if (this.pickerCreated()) {
      return;
    }
    const standIn = this.host.nativeElement.querySelector('input');
    const focused = standIn !== null && standIn === document.activeElement;
    const [start, end] = focused ? [standIn.selectionStart, standIn.selectionEnd] : [null, null];
    this.pickerCreated.set(true);
    this.changes.detectChanges();
    // The form binding hands the picker its value a moment later; the caret needs the text now.
    this.picker()?.writeValue(this.value());
    const field = this.host.nativeElement.querySelector('input');
    field?.focus();
    if (field && selectAll) {
      field.select();
    } else if (field && start !== null && end !== null) {
      field.setSelectionRange(start, end);
    }
  }
}
