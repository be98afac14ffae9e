#pragma once
// What a window does when a process behind its web view fails. A page whose renderer
// crashed or hangs is loaded again (the runtime would leave it blank). When the browser
// process itself is gone, so is every web view of the environment: the user is told,
// the windows close and the program ends with that failure, to be started again.
#include "WebView2.h"
#include "window_host_state.h"

namespace shell {

void handle_process_failures(WindowHost& host, HWND window, ICoreWebView2* web_view);

}  // namespace shell
