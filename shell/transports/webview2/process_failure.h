#pragma once
// What a window does when a process behind its web view fails. A page whose renderer
// exited is loaded again (the runtime would leave it blank), paced by
// shell/reload_pacing.h: at once, then twice more a little later; a renderer that keeps
// ending after that gets the failure page, whose link loads the window's page again and
// starts the pacing afresh. A renderer that is only slow is left alone: the runtime
// reports it as unresponsive every few seconds until the page answers again, and
// reloading would throw away what the user had entered. The report goes to standard
// error once per spell; a spell ends when the page shows that it runs again: a request
// of its own reaches the web view's resource handler, or a navigation of it completes.
// When the browser process itself is gone, so is every web view of the environment:
// the user is told, the windows close and the program ends with that failure, to be
// started again.
#include <string_view>

#include "WebView2.h"
#include "shell/serving.h"
#include "window_host_state.h"

namespace shell {

void handle_process_failures(WindowHost& host, HWND window, ICoreWebView2* web_view);

// A later reload's timer went off (WM_TIMER): answers whether `timer` was one.
bool reload_when_due(WindowHost& host, HWND window, UINT_PTR timer);

// The failure page lives under the interface's origin, so that the navigation policy
// lets it in and its link back to the window's page is an ordinary one. `path` as the
// request handler sees it: after the origin's "/", without query.
bool is_failure_page_path(std::string_view path);
HttpLikeReply failure_page_reply(const WindowHost& host, std::string_view label);

}  // namespace shell
