#pragma once
// A web view whose web process ends (crashed, killed, out of memory) shows nothing any
// more; its window loads its page again in a new one.
#include "window_host_state.h"

namespace shell {

void reload_after_web_process_ends(WindowHost& host, WebKitWebView* view);

}  // namespace shell
