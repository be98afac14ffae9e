import { inject, Injectable } from '@angular/core';
import { sql } from 'kysely';
import { trimText } from '../shared/text';
import { DbService } from './db.service';
import { IdentityService } from './identity.service';
import type { User } from './models';

export const USER_NOT_FOUND = 'User not found';
export const USER_NOT_FOUND_AFTER_INSERT = 'User not found after insert';
export const CANNOT_DEACTIVATE_CURRENT = '不可停用目前使用中的身分，請先切換身分';

/**
 * The repository of users. Rows are never deleted (old records name them); writes record no
 * author, since the first pharmacist is added before any identity exists.
 */
@Injectable({ providedIn: 'root' })
export class UserService {
  private readonly db = inject(DbService).builder;
  private readonly identity = inject(IdentityService);

  /** Active users, lowest id first. */
  listActive(): Promise<User[]> {
    return this.db
      .selectFrom('users')
      .selectAll()
      .where('deleted_at', 'is', null)
      .orderBy('id', 'asc')
      .execute();
  }

  /** Adds a user under the trimmed name (duplicates allowed) and returns the stored row. */
  async create(name: string): Promise<User> {
    const inserted = await this.db
      .insertInto('users')
      .values({ name: trimText(name) })
      .executeTakeFirstOrThrow();
    const row = await this.db
      .selectFrom('users')
      .selectAll()
      .where('id', '=', Number(inserted.insertId))
      .executeTakeFirst();
    if (!row) {
      throw new Error(USER_NOT_FOUND_AFTER_INSERT);
    }
    return row;
  }

  async rename(id: number, name: string): Promise<void> {
    const result = await this.db
      .updateTable('users')
      .set({ name: trimText(name) })
      .where('id', '=', id)
      .where('deleted_at', 'is', null)
      .executeTakeFirstOrThrow();
    if (result.numUpdatedRows === 0n) {
      throw new Error(USER_NOT_FOUND);
    }
  }

  /** Marks the user deactivated; the pharmacist in use cannot deactivate themselves. */
  async deactivate(id: number): Promise<void> {
    if (this.identity.currentUser()?.id === id) {
      throw new Error(CANNOT_DEACTIVATE_CURRENT);
    }
    const result = await this.db
      .updateTable('users')
      .set({ deleted_at: sql<string>`datetime('now')` })
      .where('id', '=', id)
      .where('deleted_at', 'is', null)
      .executeTakeFirstOrThrow();
    if (result.numUpdatedRows === 0n) {
      throw new Error(USER_NOT_FOUND);
    }
  }
}
