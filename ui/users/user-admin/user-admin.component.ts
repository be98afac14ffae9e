import { Component, inject, OnInit, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ButtonModule } from 'primeng/button';
import { InputTextModule } from 'primeng/inputtext';
import { IdentityService } from '../../data/identity.service';
import type { User } from '../../data/models';
import { UserService } from '../../data/user.service';
import { BusyAction } from '../../shared/busy-action';
import { errorText } from '../../shared/error-text';
import { trimText } from '../../shared/text';
import { ConfirmService } from '../../shared/confirm.service';
import { LIST_FAILED_PREFIX } from '../user-texts';

export const OP_FAILED_PREFIX = '操作失敗：';
export const USER_ADMIN_HINT =
  '改名會同步反映在歷史紀錄；停用後不再出現於選人清單，歷史紀錄仍顯示其名。 目前使用中的身分不可停用，請先換人再停用。';

export function deactivateMessage(name: string): string {
  return `確定停用「${name}」？停用後將無法再以此身分登入，僅歷史紀錄仍顯示其名字。`;
}

/** One line of the list: the user as last read and what its name input holds. */
export interface UserAdminRow {
  user: User;
  draft: string;
}

/** The users tab: rename, deactivate (never the identity in use) and add pharmacists. */
@Component({
  selector: 'app-user-admin',
  imports: [ButtonModule, FormsModule, InputTextModule],
  templateUrl: './user-admin.component.html',
  styleUrl: './user-admin.component.css',
})
export class UserAdminComponent implements OnInit {
  private readonly users = inject(UserService);
  private readonly identity = inject(IdentityService);
  private readonly confirm = inject(ConfirmService);

  readonly rows = signal<UserAdminRow[]>([]);
  private readonly action = new BusyAction();
  readonly busy = this.action.busy;
  readonly error = this.action.error;
  newUserName = '';

  protected readonly hint = USER_ADMIN_HINT;
  protected readonly trim = trimText;

  ngOnInit(): Promise<void> {
    return this.load();
  }

  /** Reads the active users; a failure shows and keeps the rows as they were. */
  async load(): Promise<void> {
    try {
      const users = await this.users.listActive();
      this.rows.set(users.map((user) => ({ user, draft: user.name })));
    } catch (error) {
      this.error.set(LIST_FAILED_PREFIX + errorText(error));
    }
  }

  /**
   * The frame of every change, one at a time: the list is read again only after a success,
   * and the screen stays busy until it is.
   */
  async op(operation: () => Promise<void>): Promise<void> {
    await this.action.run(
      async () => {
        await operation();
        await this.load();
      },
      (error) => OP_FAILED_PREFIX + errorText(error),
    );
  }

  isSelf(row: UserAdminRow): boolean {
    return this.identity.currentUser()?.id === row.user.id;
  }

  canRename(row: UserAdminRow): boolean {
    const name = trimText(row.draft);
    return name !== '' && name !== row.user.name;
  }

  addUser(): Promise<void> {
    const name = trimText(this.newUserName);
    if (name === '') {
      return Promise.resolve();
    }
    return this.op(async () => {
      await this.users.create(name);
      this.newUserName = '';
    });
  }

  renameUser(row: UserAdminRow): Promise<void> {
    const name = trimText(row.draft);
    if (!this.canRename(row)) {
      return Promise.resolve();
    }
    return this.op(async () => {
      await this.users.rename(row.user.id, name);
      const current = this.identity.currentUser();
      if (current !== null && current.id === row.user.id) {
        this.identity.select({ ...current, name });
      }
    });
  }

  async deactivateUser(row: UserAdminRow): Promise<void> {
    if (this.busy()) {
      return;
    }
    const yes = await this.confirm.ask({
      header: '停用使用者',
      message: deactivateMessage(row.user.name),
      acceptLabel: '停用',
      danger: true,
    });
    if (yes) {
      await this.op(() => this.users.deactivate(row.user.id));
    }
  }
}
