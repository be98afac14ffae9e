import { Directive, inject } from '@angular/core';
import { BaseComponent } from 'primeng/basecomponent';
import { DatePickerStyle } from 'primeng/datepicker';
import { InputTextStyle } from 'primeng/inputtext';

/*
 * Each puts one of the kit's component styles and its theme on the page, as the component
 * does when its first instance is created, for elements dressed as that component before any
 * instance exists. The kit finds a component's styles under this field name.
 */

@Directive({ selector: '[appDatePickerStyles]', providers: [DatePickerStyle] })
export class DatePickerStylesDirective extends BaseComponent {
  readonly _componentStyle = inject(DatePickerStyle);
}

@Directive({ selector: '[appInputTextStyles]', providers: [InputTextStyle] })
export class InputTextStylesDirective extends BaseComponent {
  readonly _componentStyle = inject(InputTextStyle);
}
