#pragma once
#include "shell/result.h"

namespace shell {

// Tell the user in the shell's own message box, in Traditional Chinese and English,
// what keeps the window from opening, and answer the window-creation failure that
// follows (`reason` says what was looked for).

// WebView2Loader.dll beside the executable is missing or is not the loader: the
// program's folder is incomplete, whatever the machine has installed.
Failure report_missing_webview2_loader(const std::string& product_name, const std::string& reason);

// The loader is there but the machine has no WebView2 runtime.
Failure report_missing_web_view_runtime(const std::string& product_name, const std::string& reason);

}  // namespace shell
