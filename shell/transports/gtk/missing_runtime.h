#pragma once
#include "shell/result.h"

namespace shell {

// For platforms that load their web view runtime when the program starts: tells the
// user in a message box that none was found, and answers the window-creation failure.
// WebKitGTK is linked into the program, so on Linux nothing calls this.
Failure report_missing_web_view_runtime();

}  // namespace shell
