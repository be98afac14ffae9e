import { ApplicationConfig, provideBrowserGlobalErrorListeners } from '@angular/core';
import Aura from '@primeuix/themes/aura';
import { ConfirmationService } from 'primeng/api';
import { providePrimeNG } from 'primeng/config';
import { KIT_PASS_THROUGH, KIT_TRANSLATION } from './kit-texts';

export const appConfig: ApplicationConfig = {
  providers: [
    provideBrowserGlobalErrorListeners(),
    ConfirmationService,
    providePrimeNG({
      theme: { preset: Aura },
      translation: KIT_TRANSLATION,
      pt: KIT_PASS_THROUGH,
    }),
  ],
};
