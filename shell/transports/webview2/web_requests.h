#pragma once
// Every request of a window's web view to the interface's host name, answered from
// memory: the embedded interface files, the bridge under "/ipc/<command>" and the
// asset addresses under "/asset/<absolute path, percent-encoded>".
#include "window_host_state.h"

namespace shell {

void serve_web_requests(WindowHost& host, const OpenWindow& window);

}  // namespace shell
