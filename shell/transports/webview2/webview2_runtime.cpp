/*
 * Gets WebView2 ready in two ordered steps. require_webview2_runtime checks the loader and the
 * installed runtime and tells the user which is missing. create_webview2_environment then starts
 * the environment that all web views share. Creating it is asynchronous, so the thread's messages
 * are pumped until the completion handler has stored an outcome.
 */
#include "webview2_runtime.h"

#include <memory>
#include <optional>

#include "hresult_text.h"
#include "missing_runtime.h"
#include "ui_thread.h"

namespace shell {

Result<WebView2Loader> require_webview2_runtime(const std::string& product_name) {
  auto loader = load_webview2_loader();
  if (!loader) return report_missing_webview2_loader(product_name, loader.error());
  auto version = installed_runtime_version(*loader);
  // The runtime can only be queried through a loaded DLL, so a missing loader is always reported
  // first.
  if (!version) return report_missing_web_view_runtime(product_name, version.error());
  return loader;
}

Result<ComRef<ICoreWebView2Environment>> create_webview2_environment(const WebView2Loader& loader,
                                                                     const std::filesystem::path& user_data_folder) {
  // Shared with the handler: it may still be called after a WM_QUIT ended the wait.
  auto outcome = std::make_shared<std::optional<Result<ComRef<ICoreWebView2Environment>>>>();
  auto* handler =
      make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [outcome](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            // A success code with a null environment also counts as a failure, so a stored success
            // never holds an empty reference.
            if (FAILED(result) || environment == nullptr) {
              outcome->emplace(fail("cannot create the web view environment: " + hresult_text(result)));
            } else {
              outcome->emplace(ComRef<ICoreWebView2Environment>::share(environment));
            }
            // Always S_OK: the outcome, not the return value, carries the result back.
            return S_OK;
          });
  HRESULT started = loader.create_environment(nullptr, user_data_folder.c_str(), nullptr, handler);
  // This function no longer needs the handler once creation has started.
  handler->Release();
  if (FAILED(started)) return fail("cannot create the web view environment: " + hresult_text(started));
  // When the pump returns false the outcome was never read, and this call fails instead.
  if (!pump_messages_until([&outcome] { return outcome->has_value(); })) {
    return fail("the web view environment was not created before the program ended");
  }
  // The wait ended on has_value, so the optional is known to be filled here.
  return std::move(**outcome);
}

}  // namespace shell
