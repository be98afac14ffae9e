import { Directive, inject } from '@angular/core';
import { BaseComponent } from 'primeng/basecomponent';
import { DatePickerStyle } from 'primeng/datepicker';

/**
 * Puts the kit's date picker styles and theme on the page, as a picker does when the first one
 * is created, for an element dressed as a picker before any picker exists. The kit finds a
 * component's styles under this field name.
 */
@Directive({ selector: '[appDatePickerStyles]', providers: [DatePickerStyle] })
export class DatePickerStylesDirective extends BaseComponent {
  readonly _componentStyle = inject(DatePickerStyle);
}
