import { Injectable, signal } from '@angular/core';
import type { User } from './models';

/**
 * The pharmacist in use for the rest of the run. Nothing stores it: every start begins without
 * one, and every write to prescriptions records its id.
 */
@Injectable({ providedIn: 'root' })
export class IdentityService {
  private readonly current = signal<User | null>(null);

  readonly currentUser = this.current.asReadonly();

  select(user: User): void {
    this.current.set(user);
  }
}
