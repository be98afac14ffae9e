#pragma once
// Every request of a window's web view to the interface's host name, answered from
// memory: the embedded interface files, the bridge under "/ipc/<command>" and the
// asset addresses under "/asset/<absolute path, percent-encoded>".
#include "window_host_state.h"

namespace shell {

// `label` names the window whose web view it is.
void serve_web_requests(WindowHost& host, const std::string& label, ICoreWebView2* web_view);

}  // namespace shell
