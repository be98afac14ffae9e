#pragma once
// The custom schemes of the web context: "quillmark" serves the embedded interface,
// "ipc" carries bridge calls, "asset" serves files within the asset scope.
#include "window_host_state.h"

namespace shell {

void register_uri_schemes(WindowHost& host);

}  // namespace shell
