import { bootstrapApplication } from '@angular/platform-browser';
import { appConfig } from '../../ui/layout/app.config';
import { HarnessRootComponent } from './harness-root.component';

bootstrapApplication(HarnessRootComponent, appConfig).catch((err) => console.error(err));
