#pragma once
#include "WebView2.h"

namespace shell {

// Keeps the web view and its frames on the interface's own pages: navigations anywhere
// else (a dropped file's file: address, a web link) and new windows are refused. Links
// meant for the system browser go there through the opener's page script.
void refuse_foreign_navigation(ICoreWebView2* web_view);

}  // namespace shell
