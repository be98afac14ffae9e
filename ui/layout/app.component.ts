import { Component, computed, effect, inject, OnInit, signal } from '@angular/core';
import { Title } from '@angular/platform-browser';
import { ButtonModule } from 'primeng/button';
import { ConfirmDialogModule } from 'primeng/confirmdialog';
import { DialogModule } from 'primeng/dialog';
import { DbService } from '../data/db.service';
import { IdentityService } from '../data/identity.service';
import type { User } from '../data/models';
import { ENVIRONMENT } from '../environments/environment';
import { PrescriptionIntakeComponent } from '../intake/prescription-intake.component';
import { AuthService } from '../recognition/auth.service';
import { LoginFormComponent } from '../recognition/login-form/login-form.component';
import { PrescriptionSearchComponent } from '../records/prescription-search.component';
import { SettingsDialogComponent } from '../settings/settings-dialog/settings-dialog.component';
import { SettingsService } from '../settings/settings.service';
import { errorText } from '../shared/error-text';
import { invoke } from '../shared/invoke';
import { IdentitySelectComponent } from '../users/identity-select/identity-select.component';
import { UserAdminComponent } from '../users/user-admin/user-admin.component';

export type TabId = 'intake' | 'search' | 'users';

export interface NavTab {
  id: TabId;
  label: string;
  /** Icon-font classes. */
  icon: string;
}

export const NAV_TABS: readonly NavTab[] = [
  { id: 'intake', label: '處方箋建檔', icon: 'pi pi-file-edit' },
  { id: 'search', label: '處方箋查詢', icon: 'pi pi-search' },
  { id: 'users', label: '使用者管理', icon: 'pi pi-users' },
];

export const PRODUCT_NAME = 'quillmark';
export const STARTING_TEXT = '啟動中…';
export const READY_TEXT = '已就緒';
export const START_FAILED_PREFIX = '啟動失敗：';
export const RELOGIN_EXPIRING_TEXT = '雲端辨識的登入將在 1 天內到期，請重新登入以免辨識中斷。';
export const RELOGIN_EXPIRED_TEXT = '雲端辨識的登入已失效，請重新登入後才能使用辨識。';

/** The pharmacy name followed directly by the product name. */
export function windowTitle(pharmacyName: string): string {
  return pharmacyName + PRODUCT_NAME;
}

/**
 * The frame around every screen: side navigation, the active tab's screen, the start-up
 * sequence and the application-wide dialogs (settings, re-login, confirmation, identity).
 */
@Component({
  selector: 'app-root',
  imports: [
    ButtonModule,
    ConfirmDialogModule,
    DialogModule,
    IdentitySelectComponent,
    LoginFormComponent,
    PrescriptionIntakeComponent,
    PrescriptionSearchComponent,
    SettingsDialogComponent,
    UserAdminComponent,
  ],
  templateUrl: './app.component.html',
  styleUrl: './app.component.css',
})
export class AppComponent implements OnInit {
  private readonly db = inject(DbService);
  protected readonly settings = inject(SettingsService);
  protected readonly identity = inject(IdentityService);
  protected readonly auth = inject(AuthService);
  private readonly environment = inject(ENVIRONMENT);
  private readonly title = inject(Title);

  protected readonly tabs = NAV_TABS;
  protected readonly reloginText = computed(() =>
    this.auth.reloginReason() === 'expiring' ? RELOGIN_EXPIRING_TEXT : RELOGIN_EXPIRED_TEXT,
  );

  readonly active = signal<TabId>('search');
  readonly connection = signal(STARTING_TEXT);
  readonly ready = signal(false);
  readonly settingsOpen = signal(false);
  readonly switchOpen = signal(false);
  readonly version = signal('');
  private feedbackOpening = false;
  readonly identityOpen = computed(
    () => this.ready() && (this.identity.currentUser() === null || this.switchOpen()),
  );

  constructor() {
    effect(() => {
      const title = windowTitle(this.settings.pharmacyName());
      this.title.setTitle(title);
      // invoke() reports every failure as a rejection; the window then keeps its old title.
      invoke('plugin:window|set_title', { label: 'main', value: title }).catch(() => {});
    });
  }

  async ngOnInit(): Promise<void> {
    invoke<string>('plugin:app|version').then(
      (version) => this.version.set(version),
      () => {},
    );
    try {
      await this.db.connection();
    } catch (error) {
      // The database service keeps the failed opening: nothing else starts until a restart.
      this.connection.set(START_FAILED_PREFIX + errorText(error));
      return;
    }
    this.connection.set(READY_TEXT);
    void this.settings.load();
    void this.auth.load().then(() => this.auth.checkOnStartup());
    this.ready.set(true);
  }

  select(tab: TabId): void {
    this.active.set(tab);
  }

  /** Opens the feedback form; presses while an opening runs (a double click) add nothing. */
  openFeedback(): void {
    if (this.feedbackOpening) {
      return;
    }
    this.feedbackOpening = true;
    const url = this.environment.feedbackUrl;
    invoke('plugin:opener|open_url', { url })
      .catch(() => {
        window.open(url, '_blank');
      })
      .finally(() => {
        this.feedbackOpening = false;
      });
  }

  onIdentitySelected(user: User): void {
    this.identity.select(user);
    this.switchOpen.set(false);
  }

  protected onReloginVisibleChange(visible: boolean): void {
    // The dialog reports only its own closing (close icon, Escape).
    if (!visible) {
      this.auth.dismissRelogin();
    }
  }
}
