#pragma once
// What a window does when a process behind its web view fails. A page whose renderer
// exited is loaded again (the runtime would leave it blank). A renderer that is only
// slow is left alone: the runtime reports it as unresponsive every few seconds until
// the page answers again, and reloading would throw away what the user had entered.
// The report goes to standard error once per spell; a spell ends when the page shows
// that it runs again: a request of its own reaches the web view's resource handler,
// or a navigation of it completes. When the browser process itself is gone, so is
// every web view of the environment: the user is told, the windows close and the
// program ends with that failure, to be started again.
#include "WebView2.h"
#include "window_host_state.h"

namespace shell {

void handle_process_failures(WindowHost& host, HWND window, ICoreWebView2* web_view);

}  // namespace shell
