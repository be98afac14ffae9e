#pragma once
// The window services of the application handle (title, URL opener, save dialog),
// done by the real windows. Callable from any thread: the work runs on the main
// thread and the caller waits for it.
#include "window_host_state.h"

namespace shell {

void install_window_services(WindowHost& host);

}  // namespace shell
