#pragma once
// The window host's end, however the program's session ends: the window's close, a
// signal to end (what a logout or a shutdown sends), its display going away, or the
// engine's own fatal error. Each
// runs the host's end (end_host: the databases closed, so that their files are whole by
// themselves) before the process goes.
#include "window_host_state.h"

namespace shell {

// The host's end, run once whichever way comes first.
void end_window_host(WindowHost& host);

// From now on SIGTERM, SIGINT and SIGHUP end the event loop as the window's close does,
// the end of the X display runs end_window_host before the process ends with 1, and so
// does a fatal error of the engine before it aborts the process.
void end_with_the_session(WindowHost& host);

}  // namespace shell
