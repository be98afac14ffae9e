#pragma once
#include <webkit2/webkit2.h>

#include "window_host_state.h"

namespace shell {

// Keeps the web view on the interface's own pages: navigations anywhere else (a
// dropped file's file: address, a web link) and new windows are refused. Links meant
// for the system browser go there through the opener's page script. A link followed to
// the window's own page is the pharmacist asking for the interface again (the page shown
// when its web process kept ending offers one).
void refuse_foreign_navigation(WindowHost& host, WebKitWebView* view);

}  // namespace shell
