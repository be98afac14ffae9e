#pragma once
#include "shell/result.h"

namespace shell {

// Tells the user in the shell's own message box that no WebView2 runtime is
// installed (`reason` says what was looked for), and answers the window-creation
// failure that follows.
Failure report_missing_web_view_runtime(const std::string& product_name, const std::string& reason);

}  // namespace shell
