#pragma once
// The system's save dialog (the common item dialog) with the options of
// plugin:dialog|save: title, defaultPath, filters [{name, extensions}].
#include <windows.h>

#include <optional>
#include <string>

#include "shell/ipc.h"
#include "shell/result.h"

namespace shell {

using SaveAnswer = Result<std::optional<std::string>>;

// Modal to `parent`; runs on the main thread. Nothing when the user cancels.
SaveAnswer show_save_dialog(HWND parent, const Json& options);

}  // namespace shell
