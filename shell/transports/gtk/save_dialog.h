#pragma once
// The system's save dialog.
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/ipc.h"
#include "shell/result.h"

namespace shell {

// The chosen path, or nothing when the user cancelled.
using SaveAnswer = Result<std::optional<std::string>>;

// Shows a save dialog modal to `parent` and returns at once; `done` gets the answer
// when the user closes it. Options: "title", "defaultPath" (a file name, a folder, or
// a path of a file in a folder) and "filters" ([{"name", "extensions": [...]}]).
// Main thread only.
void show_save_dialog(GtkWindow* parent, const Json& options, std::function<void(SaveAnswer)> done);

}  // namespace shell
