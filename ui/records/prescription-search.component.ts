import { Component } from '@angular/core';

/** The search tab's screen. */
@Component({
  selector: 'app-prescription-search',
  template: '',
})
export class PrescriptionSearchComponent {}
