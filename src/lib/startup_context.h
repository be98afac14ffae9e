#pragma once
#include "shell/app.h"

namespace quillmark {

// The fixed configuration, the capability table, the window icon and the interface
// files, all from the data built into the executable.
shell::Result<shell::StartupContext> build_startup_context();

}  // namespace quillmark
