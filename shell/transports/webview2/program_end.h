#pragma once
// The program's end on Windows: end_host (the modules' ends; the databases closed, so
// that their files are whole by themselves), once. It runs when the session ends
// (WM_ENDSESSION), before the system may end the process, or else after the message
// loop.
#include "window_host_state.h"

namespace shell {

void end_program(WindowHost& host);

}  // namespace shell
