#pragma once
// The host modules that the shell offers. The application registers them in its own
// order; each serves the commands "plugin:<name>|<command>".
#include "shell/app.h"

namespace shell {

// Always present: application information, paths, the window.
Module app_module();
Module path_module();
Module window_module();

struct OpenerSettings {
  // Take links with target "_blank" (or clicked with Ctrl or Shift) from the web view
  // and open them in the system browser.
  bool link_script = true;
};
Module opener_module(OpenerSettings settings);
Module sql_module();
Module store_module();
Module fs_module();
Module dialog_module();

}  // namespace shell
