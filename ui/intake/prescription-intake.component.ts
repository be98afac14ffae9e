import { Component } from '@angular/core';

/** The intake tab's screen. */
@Component({
  selector: 'app-prescription-intake',
  template: '',
})
export class PrescriptionIntakeComponent {}
