/*
 * Finds WebView2Loader.dll in the executable's own folder, loads it by its full path and takes the
 * two entry points the transport needs. installed_runtime_version calls one of them, so
 * load_webview2_loader must succeed first.
 */
#include "webview2_loader.h"

#include <filesystem>

#include "hresult_text.h"
#include "wide_text.h"

namespace shell {

namespace {

std::filesystem::path executable_folder() {
  // Starts at MAX_PATH characters and doubles while GetModuleFileNameW fills the buffer
  // completely, since a full buffer may hold a cut-off name. A 300-character path is cut at 260
  // and fits at 520.
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

Result<WebView2Loader> load_webview2_loader() {
  std::filesystem::path dll = executable_folder() / L"WebView2Loader.dll";
  // Given a full path, this flag makes the DLL's own dependencies be looked up from its folder.
  HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return fail("cannot load " + to_utf8(dll.wstring()) + ": " + win32_error_text(GetLastError()));
  WebView2Loader loader;
  // GetProcAddress gives a generic pointer. Casting through void* turns it into the exact
  // signature declared in WebView2Loader.
  loader.create_environment = reinterpret_cast<decltype(loader.create_environment)>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  loader.available_browser_version = reinterpret_cast<decltype(loader.available_browser_version)>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  // Checks both entry points, so a DLL with the right name but other exports fails here, not at
  // its first call.
  if (loader.create_environment == nullptr || loader.available_browser_version == nullptr) {
    return fail(to_utf8(dll.wstring()) + " is not a WebView2 loader");
  }
  return loader;
}

Result<std::string> installed_runtime_version(const WebView2Loader& loader) {
  LPWSTR version = nullptr;
  HRESULT result = loader.available_browser_version(nullptr, &version);
  // Takes the text before checking the result, so a version returned together with a failure is
  // still freed.
  std::string text = take_co_text(version);
  if (FAILED(result)) return fail("no WebView2 runtime: " + hresult_text(result));
  if (text.empty()) return fail("no WebView2 runtime");
  return text;
}

}  // namespace shell
