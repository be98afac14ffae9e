#pragma once
// A web view whose web process ends (crashed, killed, out of memory) shows nothing any
// more; its window loads its page again in a new one, a few times and spaced out
// (shell/reload_pacing.h), and then shows a page that lets the pharmacist try again.
#include "window_host_state.h"

namespace shell {

void reload_after_web_process_ends(WindowHost& host, WebKitWebView* view);

// The pharmacist follows the failure page's link to the window's page: a fresh spell of reloads.
void note_page_asked_for(WindowHost& host, WebKitWebView* view);

}  // namespace shell
