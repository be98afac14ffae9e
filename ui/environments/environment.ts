import { InjectionToken } from '@angular/core';

/**
 * Deployment settings. They belong to each installation and never live in the repository:
 * scripts/ui-deployment.mjs turns QUILLMARK_API_BASE_URL, QUILLMARK_API_KEY and
 * QUILLMARK_FEEDBACK_URL (or the untracked ui/environments/deployment.local.json) into
 * build-time constants. A build without them works; sign-in then fails with the network text.
 */
export interface Environment {
  /** The platform's HTTPS origin, no trailing slash. */
  apiBaseUrl: string;
  /** Sent as the api-key header of every platform request. */
  apiKey: string;
  /** The online feedback form. */
  feedbackUrl: string;
}

declare const QUILLMARK_API_BASE_URL: string | undefined;
declare const QUILLMARK_API_KEY: string | undefined;
declare const QUILLMARK_FEEDBACK_URL: string | undefined;

// The build replaces each name with its value; without one, typeof keeps the undefined global
// from throwing.
export const environment: Environment = {
  apiBaseUrl: typeof QUILLMARK_API_BASE_URL === 'string' ? QUILLMARK_API_BASE_URL : '',
  apiKey: typeof QUILLMARK_API_KEY === 'string' ? QUILLMARK_API_KEY : '',
  feedbackUrl: typeof QUILLMARK_FEEDBACK_URL === 'string' ? QUILLMARK_FEEDBACK_URL : '',
};

/** The deployment settings as the services receive them (tests point them elsewhere). */
export const ENVIRONMENT = new InjectionToken<Environment>('ENVIRONMENT', {
  providedIn: 'root',
  factory: () => environment,
});
