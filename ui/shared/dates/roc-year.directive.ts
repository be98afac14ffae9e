import { Directive, inject } from '@angular/core';
import { DatePicker } from 'primeng/datepicker';
import { commonEraText, ROC_YEAR_OFFSET, shownYear } from './roc-year';

/**
 * Makes one date picker show and read ROC years while the value it holds stays an ordinary
 * local date. The picker's own formatting, parsing and year panel stay in charge; this only
 * changes the years they see on the way in and out, by hooking the picker instance's methods
 * before its first render (a directive is created right after the component on its element).
 */
@Directive({ selector: 'p-datepicker[rocYear], p-datePicker[rocYear], p-date-picker[rocYear]' })
export class RocYearDirective {
  constructor() {
    const picker = inject(DatePicker, { self: true });
    const formatDate = picker.formatDate.bind(picker);
    const parseValueFromString = picker.parseValueFromString.bind(picker);
    const yearPickerValues = picker.yearPickerValues.bind(picker);
    const onYearSelect = picker.onYearSelect.bind(picker);
    const isYearSelected = picker.isYearSelected.bind(picker);
    const isYearDisabled = picker.isYearDisabled.bind(picker);

    // The year written as a quoted literal of the format, so month and day keep the format's.
    picker.formatDate = (date: Date, format: string) =>
      date && date.getFullYear() > ROC_YEAR_OFFSET
        ? formatDate(date, format.replace(/yy/g, `'${shownYear(date.getFullYear())}'`))
        : formatDate(date, format);

    picker.parseValueFromString = (text: string) =>
      typeof text === 'string' && picker.getDateFormat().startsWith('y')
        ? parseValueFromString(commonEraText(text))
        : parseValueFromString(text);

    // The header label subtracts with no threshold, unlike the input's text: 1911 is 民國0年.
    picker.getYear = (month: { year: number }) =>
      `民國${(picker.currentView === 'month' ? picker.currentYear : month.year) - ROC_YEAR_OFFSET}年`;

    // The year view's cells and decade label show ROC years; whatever a cell does, it does
    // for the real year it stands for.
    picker.yearPickerValues = () =>
      yearPickerValues().map((year: number) => year - ROC_YEAR_OFFSET);
    picker.onYearSelect = (event: Event, shown: number) =>
      onYearSelect(event, shown + ROC_YEAR_OFFSET);
    picker.isYearSelected = (shown: number) => isYearSelected(shown + ROC_YEAR_OFFSET);
    picker.isYearDisabled = (shown: number) => isYearDisabled(shown + ROC_YEAR_OFFSET);
  }
}
