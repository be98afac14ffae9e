import { signal } from '@angular/core';

/**
 * The busy and error state of a screen's actions, one at a time. A disabled button only takes
 * effect at the next change detection, so a second click can arrive while the first action
 * still runs: the state itself refuses to start another.
 */
export class BusyAction {
  readonly busy = signal(false);
  readonly error = signal<string | null>(null);

  /**
   * Runs `action` unless one is under way; a failure shows as `failureText(error)`. Resolves
   * whether it ran to success; it never rejects.
   */
  async run(
    action: () => Promise<void>,
    failureText: (error: unknown) => string,
  ): Promise<boolean> {
    if (this.busy()) {
      return false;
    }
    this.busy.set(true);
    this.error.set(null);
    try {
      await action();
      return true;
    } catch (error) {
      this.error.set(failureText(error));
      return false;
    } finally {
      this.busy.set(false);
    }
  }
}
