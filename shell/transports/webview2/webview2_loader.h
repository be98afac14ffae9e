#pragma once
// The WebView2 loader: the SDK's WebView2Loader.dll, shipped beside the executable and
// loaded from there (never from the search path) when the window transport starts.
#include <windows.h>

#include <string>

#include "WebView2.h"
#include "shell/result.h"

namespace shell {

struct WebView2Loader {
  HRESULT(STDMETHODCALLTYPE* create_environment)
  (PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) = nullptr;
  HRESULT(STDMETHODCALLTYPE* available_browser_version)(PCWSTR browser_folder, LPWSTR* version) = nullptr;
};

// The loader's entry points; a failure when the DLL or one of them is missing.
Result<WebView2Loader> load_webview2_loader();

// The version of the installed WebView2 runtime; a failure when there is none.
Result<std::string> installed_runtime_version(const WebView2Loader& loader);

}  // namespace shell
