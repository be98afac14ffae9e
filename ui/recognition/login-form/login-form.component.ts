import { Component, inject, output } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ButtonModule } from 'primeng/button';
import { InputTextModule } from 'primeng/inputtext';
import { BusyAction } from '../../shared/busy-action';
import { trimText } from '../../shared/text';
import { ApiError } from '../api.service';
import { AuthService } from '../auth.service';

export const LOGIN_FAILED_MESSAGE = '登入失敗，請再試一次。';

/**
 * The installation's sign-in to the recognition platform. Each host has its own instance, so
 * what is typed in one does not show in the other. It is no <form> of its own: inside the
 * settings dialog its fields belong to that dialog's form, which keeps Enter in the pharmacy
 * name from saving while these fields are shown; Enter here signs in.
 */
@Component({
  selector: 'app-login-form',
  imports: [ButtonModule, FormsModule, InputTextModule],
  templateUrl: './login-form.component.html',
  styleUrl: './login-form.component.css',
})
export class LoginFormComponent {
  protected readonly auth = inject(AuthService);

  account = '';
  password = '';
  private readonly action = new BusyAction();
  readonly busy = this.action.busy;
  readonly error = this.action.error;
  readonly loggedIn = output<void>();

  canSubmit(): boolean {
    return !this.busy() && trimText(this.account) !== '' && this.password !== '';
  }

  async submit(): Promise<void> {
    if (!this.canSubmit()) {
      return;
    }
    await this.action.run(
      async () => {
        await this.auth.login(trimText(this.account), this.password);
        this.password = '';
        this.loggedIn.emit();
      },
      (error) => (error instanceof ApiError ? error.message : LOGIN_FAILED_MESSAGE),
    );
  }
}
