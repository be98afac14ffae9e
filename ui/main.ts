import { bootstrapApplication } from '@angular/platform-browser';
import { guardWindowDrops } from './intake/window-drop-guard';
import { appConfig } from './layout/app.config';
import { AppComponent } from './layout/app.component';

guardWindowDrops();
bootstrapApplication(AppComponent, appConfig).catch((err) => console.error(err));
