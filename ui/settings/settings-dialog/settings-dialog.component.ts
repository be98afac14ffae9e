import { Component, effect, inject, model, untracked } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ButtonModule } from 'primeng/button';
import { DialogModule } from 'primeng/dialog';
import { InputTextModule } from 'primeng/inputtext';
import { ToggleSwitchModule } from 'primeng/toggleswitch';
import { AuthService } from '../../recognition/auth.service';
import { LoginFormComponent } from '../../recognition/login-form/login-form.component';
import { BusyAction } from '../../shared/busy-action';
import { errorText } from '../../shared/error-text';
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

  readonly visible = model(false);
  pharmacyName = '';
  cloudMode = false;
  private readonly saving = new BusyAction();
  readonly busy = this.saving.busy;
  readonly error = this.saving.error;
  private readonly logout = new BusyAction();
  readonly logoutBusy = this.logout.busy;
  /** Moves on at every opening and closing: a save tells by it whether its opening still shows. */
  private opening = 0;

  constructor() {
    // Each opening starts from the stored settings; edits of an earlier opening are gone.
    effect(() => {
      if (this.visible()) {
        untracked(() => this.startEditing());
      }
    });
  }

  private startEditing(): void {
    this.opening++;
    this.copyStored();
    this.error.set(null);
  }

  private copyStored(): void {
    const current = this.settings.settings();
    this.pharmacyName = current.pharmacy_name;
    this.cloudMode = current.cloud_mode;
  }

  /**
   * A save that lands after its opening was closed (Escape, a press outside) neither closes
   * nor marks the dialog shown by then: its outcome belongs to edits no longer on screen. An
   * opening shown meanwhile copied the settings from before that save and could not be edited
   * while it ran (the fields are disabled), so it takes what is stored now.
   */
  async save(): Promise<void> {
    const opening = this.opening;
    const stillShown = () => this.opening === opening;
    await this.saving.run(
      async () => {
        try {
          await this.settings.save({
            pharmacy_name: trimText(this.pharmacyName),
            cloud_mode: this.cloudMode,
          });
        } catch (error) {
          if (stillShown()) {
            throw error;
          }
          return;
        }
        if (stillShown()) {
          this.close();
        } else if (this.visible()) {
          this.copyStored();
        }
      },
      () => SAVE_FAILED_MESSAGE,
    );
  }

  close(): void {
    this.visible.set(false);
  }

  async doLogout(): Promise<void> {
    // A sign-out keeps its own failures (the token is gone for the run): nothing shows here.
    await this.logout.run(() => this.auth.clearToken(), errorText);
  }

  /** The dialog closed itself (close icon, Escape, a press outside it). */
  protected onDialogVisibleChange(visible: boolean): void {
    if (!visible) {
      // At once, not when the visibility effect runs: a save may land in between.
      this.opening++;
      this.visible.set(false);
    }
  }
}
