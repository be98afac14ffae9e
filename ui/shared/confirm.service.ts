import { inject, Injectable } from '@angular/core';
import { ConfirmationService } from 'primeng/api';

export interface ConfirmOptions {
  /** "確認" when absent or null; an empty text stays empty. */
  header?: string | null;
  message: string;
  /** "確認" when absent or null; an empty text stays empty. */
  acceptLabel?: string | null;
  /** The accept button in red, for destructive actions. */
  danger?: boolean | null;
}

export const DEFAULT_CONFIRM_TEXT = '確認';
export const REJECT_LABEL = '取消';
export const CONFIRM_ICON = 'pi pi-exclamation-triangle';

/**
 * The interface's one way of asking for a confirmation. The root screen's confirmation dialog
 * shows the question; anything but the accept button answers no.
 */
@Injectable({ providedIn: 'root' })
export class ConfirmService {
  private readonly confirmation = inject(ConfirmationService);

  ask(options: ConfirmOptions): Promise<boolean> {
    const acceptLabel = options.acceptLabel ?? DEFAULT_CONFIRM_TEXT;
    return new Promise<boolean>((resolve) => {
      this.confirmation.confirm({
        header: options.header ?? DEFAULT_CONFIRM_TEXT,
        message: options.message,
        icon: CONFIRM_ICON,
        closable: true,
        closeOnEscape: true,
        dismissableMask: false,
        defaultFocus: 'accept',
        acceptLabel,
        rejectLabel: REJECT_LABEL,
        acceptButtonProps: { label: acceptLabel, severity: options.danger ? 'danger' : 'primary' },
        rejectButtonProps: { label: REJECT_LABEL, severity: 'secondary', outlined: true },
        accept: () => resolve(true),
        // Called for "取消" and for the close icon and Escape alike.
        reject: () => resolve(false),
      });
    });
  }
}
