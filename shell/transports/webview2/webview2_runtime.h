#pragma once
// Starting WebView2: the loader, the installed runtime and the environment that every
// window's web view shares.
#include <filesystem>
#include <string>

#include "com_handler.h"
#include "shell/result.h"
#include "webview2_loader.h"

namespace shell {

// The loader of an installed runtime. When the loader beside the executable or the
// runtime is missing, the user is told which in the shell's own message box and the
// failure names what was missing.
Result<WebView2Loader> require_webview2_runtime(const std::string& product_name);

// The environment with its web data (cache, cookies, local storage) kept in
// `user_data_folder`. Runs the message loop until WebView2 has answered.
Result<ComRef<ICoreWebView2Environment>> create_webview2_environment(const WebView2Loader& loader,
                                                                     const std::filesystem::path& user_data_folder);

}  // namespace shell
