#pragma once
// The test build only: lets WebKitWebDriver drive the window.
#include "window_host_state.h"

namespace shell {

// Allows automation on the web context; a WebDriver session gets the first window's
// web view as its browsing context. QUILLMARK_WEBDRIVER_PAGE_SCRIPT, when set, runs in the page
// before its own scripts; QUILLMARK_WEBDRIVER_MENU_LOG, when set, records the menus shown
// (shown_menu_log.h).
void allow_webdriver_automation(WindowHost& host);

}  // namespace shell
