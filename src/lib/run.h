#pragma once
#include <functional>

#include "shell/app.h"
#include "shell/result.h"

namespace quillmark {

// Builds the start-up context on its own thread with an 8 MiB stack; ends the process
// with status 101 when that fails.
shell::StartupContext startup_context_or_exit();

// Ends the process with status 101 after writing the failure to standard error.
[[noreturn]] void exit_startup_failure(const std::string& text);

// The window application: returns once the window has closed.
void run();

}  // namespace quillmark
