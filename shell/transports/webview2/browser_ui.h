#pragma once
// The web view without the browser around the page: no status bar, none of the
// browser's own keys, and its context menu only on text fields, with their editing
// entries (see browser_ui_policy.h for what stays).
#include "WebView2.h"

namespace shell {

void restrict_browser_ui(ICoreWebView2* web_view, ICoreWebView2Controller* controller);

}  // namespace shell
