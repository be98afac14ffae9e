#pragma once
#include <webkit2/webkit2.h>

namespace shell {

// Keeps the web view on the interface's own pages: navigations anywhere else (a
// dropped file's file: address, a web link) and new windows are refused. Links meant
// for the system browser go there through the opener's page script.
void refuse_foreign_navigation(WebKitWebView* view);

}  // namespace shell
