import { Component, inject, input, OnInit, output, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ButtonModule } from 'primeng/button';
import { DialogModule } from 'primeng/dialog';
import { InputTextModule } from 'primeng/inputtext';
import type { User } from '../../data/models';
import { UserService } from '../../data/user.service';
import { BusyAction } from '../../shared/busy-action';
import { errorText } from '../../shared/error-text';
import { trimText } from '../../shared/text';
import { LIST_FAILED_PREFIX } from '../user-texts';

export const ADD_FAILED_PREFIX = '新增失敗：';

/**
 * Who is working: a click on an active user's name is the whole choice. The host creates it
 * afresh for every opening and removes it on `selected` or `cancelled`; it never changes the
 * current identity itself.
 */
@Component({
  selector: 'app-identity-select',
  imports: [ButtonModule, DialogModule, FormsModule, InputTextModule],
  templateUrl: './identity-select.component.html',
  styleUrl: './identity-select.component.css',
})
export class IdentitySelectComponent implements OnInit {
  private readonly usersService = inject(UserService);

  readonly dismissable = input(false);
  readonly selected = output<User>();
  readonly cancelled = output<void>();

  readonly users = signal<User[]>([]);
  readonly loading = signal(true);
  private readonly action = new BusyAction();
  readonly error = this.action.error;
  readonly busy = this.action.busy;
  newName = '';

  protected readonly trim = trimText;

  async ngOnInit(): Promise<void> {
    try {
      this.users.set(await this.usersService.listActive());
    } catch (error) {
      this.error.set(LIST_FAILED_PREFIX + errorText(error));
    }
    this.loading.set(false);
  }

  pick(user: User): void {
    this.selected.emit(user);
  }

  async add(): Promise<void> {
    const name = trimText(this.newName);
    if (name === '') {
      return;
    }
    await this.action.run(
      async () => {
        const user = await this.usersService.create(name);
        this.users.update((users) => [...users, user]);
        this.newName = '';
      },
      (error) => ADD_FAILED_PREFIX + errorText(error),
    );
  }
}
