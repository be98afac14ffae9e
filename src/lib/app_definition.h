#pragma once
#include "shell/app.h"

namespace quillmark {

// The host application: modules in their registration order, the own-command
// dispatcher and the setup step. Shared by the window and the loopback host.
shell::AppDefinition build_app_definition(const shell::StartupContext& context);

}  // namespace quillmark
