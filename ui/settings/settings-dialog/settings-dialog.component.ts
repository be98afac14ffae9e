import { Component, inject, Input, output, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ButtonModule } from 'primeng/button';
import { DialogModule } from 'primeng/dialog';
import { InputTextModule } from 'primeng/inputtext';
import { ToggleSwitchModule } from 'primeng/toggleswitch';
import { AuthService } from '../../recognition/auth.service';
import { LoginFormComponent } from '../../recognition/login-form/login-form.component';
import { trimText } from '../../shared/text';
import { SettingsService } from '../settings.service';

export const SAVE_FAILED_MESSAGE = '存檔失敗，請再試一次。';
export const CLOUD_NOTICE =
  '注意：開啟後處方箋影像（含病患個人資料）將上傳至 Tessaly 平台進行辨識，不再全程於本機處理。 調劑日期不會由辨識帶入，預設為建檔當天，請自行確認。';

/**
 * The application settings and the platform sign-in. The two settings change only on "存檔";
 * a sign-in or sign-out made here takes effect at once, whether the dialog is then saved or not.
 */
@Component({
  selector: 'app-settings-dialog',
  imports: [
    ButtonModule,
    DialogModule,
    FormsModule,
    InputTextModule,
    LoginFormComponent,
    ToggleSwitchModule,
  ],
  templateUrl: './settings-dialog.component.html',
  styleUrl: './settings-dialog.component.css',
})
export class SettingsDialogComponent {
  protected readonly settings = inject(SettingsService);
  protected readonly auth = inject(AuthService);
  protected readonly notice = CLOUD_NOTICE;

  _visible = false;
  pharmacyName = '';
  cloudMode = false;
  readonly busy = signal(false);
  readonly error = signal<string | null>(null);
  readonly logoutBusy = signal(false);

  readonly visibleChange = output<boolean>();

  /** Each opening starts from the stored settings; edits of an earlier opening are gone. */
  @Input()
  set visible(visible: boolean) {
    if (visible && !this._visible) {
      const current = this.settings.settings();
      this.pharmacyName = current.pharmacy_name;
      this.cloudMode = current.cloud_mode;
      this.error.set(null);
    }
    this._visible = visible;
  }
  get visible(): boolean {
    return this._visible;
  }

  async save(): Promise<void> {
    this.busy.set(true);
    this.error.set(null);
    try {
      await this.settings.save({
        pharmacy_name: trimText(this.pharmacyName),
        cloud_mode: this.cloudMode,
      });
      this.close();
    } catch {
      this.error.set(SAVE_FAILED_MESSAGE);
    } finally {
      this.busy.set(false);
    }
  }

  close(): void {
    this._visible = false;
    this.visibleChange.emit(false);
  }

  async doLogout(): Promise<void> {
    this.logoutBusy.set(true);
    try {
      await this.auth.clearToken();
    } finally {
      this.logoutBusy.set(false);
    }
  }

  /** The dialog closed itself (close icon, Escape, a press outside it). */
  protected onDialogVisibleChange(visible: boolean): void {
    if (!visible) {
      this.visible = false;
      this.visibleChange.emit(false);
    }
  }
}
