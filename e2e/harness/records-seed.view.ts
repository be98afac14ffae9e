import { Component, inject } from '@angular/core';
import { IdentityService } from '../../ui/data/identity.service';
import type { PrescriptionInput, PrescriptionRow, User } from '../../ui/data/models';
import { PrescriptionService } from '../../ui/data/prescription.service';
import { UserService } from '../../ui/data/user.service';

export interface RecordsSeed {
  addUser(name: string): Promise<User>;
  deactivateUser(id: number): Promise<void>;
  /** Stores the records in order as `creator`, through the interface's own repository. */
  create(creator: User, inputs: PrescriptionInput[]): Promise<PrescriptionRow[]>;
}

declare global {
  interface Window {
    recordsSeed?: RecordsSeed;
  }
}

/**
 * Stores users and records the way the screens do (the user and prescription repositories over
 * the real host), for tests that then look at them in the application.
 */
@Component({
  selector: 'app-records-seed-view',
  template: `<p id="seed-ready">ready</p>`,
})
export class RecordsSeedView {
  private readonly users = inject(UserService);
  private readonly identity = inject(IdentityService);
  private readonly prescriptions = inject(PrescriptionService);

  constructor() {
    window.recordsSeed = {
      addUser: (name) => this.users.create(name),
      deactivateUser: (id) => this.users.deactivate(id),
      create: async (creator, inputs) => {
        this.identity.select(creator);
        const rows: PrescriptionRow[] = [];
        for (const input of inputs) {
          rows.push(await this.prescriptions.create(input));
        }
        return rows;
      },
    };
  }
}
