import { Component, computed, signal } from '@angular/core';
import { formatIsoDate, parseIsoDate } from '../../ui/shared/dates/iso-date';
import { RocDateInputComponent } from '../../ui/shared/dates/roc-date-input.component';

/**
 * One ROC date input inside a small scrolling box (its panel must still open on the page
 * body). `#held` shows the date the control holds as its local day and time of day, and
 * `window.rocDateInput.set(text)` sets a date from outside as a screen does.
 */
@Component({
  selector: 'app-roc-date-input-view',
  imports: [RocDateInputComponent],
  template: `
    <h1 id="outside">ROC date input</h1>
    <div style="height: 6rem; width: 16rem; overflow: auto">
      <app-roc-date-input [(value)]="value" inputId="roc-date" name="dispense_date" />
    </div>
    <output id="held">{{ held() }}</output>
  `,
})
export class RocDateInputView {
  protected readonly value = signal<Date | null>(null);
  protected readonly held = computed(() => {
    const date = this.value();
    if (!date) {
      return 'none';
    }
    const time = [date.getHours(), date.getMinutes()].map((n) => String(n).padStart(2, '0'));
    return `${formatIsoDate(date)} ${time.join(':')}`;
  });

  constructor() {
    (window as unknown as { rocDateInput: unknown }).rocDateInput = {
      set: (text: string | null) => this.value.set(parseIsoDate(text)),
    };
  }
}
