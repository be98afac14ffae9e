// The loader's exports and the environment. Completions are posted to the UI thread's
// message loop, as the runtime calls them later, never inside the call that started
// them. QUILLMARK_STANDIN_HOLD=environment, =controller or =scripts keeps that
// completion back until the control server's POST /release.
#include <cstdlib>

#include "standin.h"

namespace standin {

namespace {

constexpr wchar_t version_text[] = L"0.0.0.0 stand-in";

bool no_runtime() {
  const char* value = std::getenv("QUILLMARK_STANDIN_NO_RUNTIME");
  return value != nullptr && std::string(value) == "1";
}

bool held(const char* what) {
  const char* value = std::getenv("QUILLMARK_STANDIN_HOLD");
  return value != nullptr && std::string(value) == what;
}

struct Environment : ComObject {};
using Env = ICoreWebView2Environment14;

HRESULT STDMETHODCALLTYPE create_controller(Env*, HWND parent,
                                            ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  record_call("ICoreWebView2Environment::CreateCoreWebView2Controller");
  // A null handler is rejected before the window is looked at, and a bad parent returns
  // E_INVALIDARG; in both cases no completion is posted and the handler is never called.
  if (handler == nullptr) return E_POINTER;
  if (parent == nullptr || !IsWindow(parent)) return E_INVALIDARG;
  // Known from now on, so that /state and /close reach the window while the controller is held.
  if (recorded().parent_window == nullptr) recorded().parent_window = parent;
  // This reference keeps the handler alive until the completion runs, whether it is posted now or
  // held until /release; the completion releases it as its last step.
  add_ref_if(handler);
  complete_later("controller", [handler, parent] {
    // The parent is checked again because the completion can run much later than the call,
    // especially when it is held.
    if (!IsWindow(parent)) {
      // The parent went while the controller was being made.
      invoke_completion(reinterpret_cast<IUnknown*>(handler), HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
    } else {
      ICoreWebView2Controller* controller = make_controller(parent);
      invoke_completion(reinterpret_cast<IUnknown*>(handler), S_OK, controller);
      // This drops the reference make_controller returned, after the handler has been called with
      // the controller.
      release_if(controller);
    }
    release_if(handler);
  });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE create_response(Env*, IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                          ICoreWebView2WebResourceResponse** response) {
  if (response == nullptr) return E_POINTER;
  *response = make_response(content, status, reason == nullptr ? L"" : reason, headers == nullptr ? L"" : headers);
  return S_OK;
}

// The table is built once during static initialisation; slots not set here keep whatever
// make_table<Env>() gives.
const ICoreWebView2Environment14Vtbl environment_table = [] {
  auto table = make_table<Env>();
  table.CreateCoreWebView2Controller = &create_controller;
  table.CreateWebResourceResponse = &create_response;
  table.get_BrowserVersionString = [](Env*, LPWSTR* version) -> HRESULT {
    if (version == nullptr) return E_POINTER;
    *version = co_text(version_text);
    return S_OK;
  };
  table.get_UserDataFolder = [](Env*, LPWSTR* folder) -> HRESULT {
    if (folder == nullptr) return E_POINTER;
    *folder = co_text(wide(recorded().environment.value("user_data_folder", "")));
    return S_OK;
  };
  return table;
}();
// These IIDs are passed to make_object together with the one version-14 table.
constexpr std::array<const IID*, 14> environment_interfaces{
    &IID_ICoreWebView2Environment,   &IID_ICoreWebView2Environment2,  &IID_ICoreWebView2Environment3,
    &IID_ICoreWebView2Environment4,  &IID_ICoreWebView2Environment5,  &IID_ICoreWebView2Environment6,
    &IID_ICoreWebView2Environment7,  &IID_ICoreWebView2Environment8,  &IID_ICoreWebView2Environment9,
    &IID_ICoreWebView2Environment10, &IID_ICoreWebView2Environment11, &IID_ICoreWebView2Environment12,
    &IID_ICoreWebView2Environment13, &IID_ICoreWebView2Environment14};

}  // namespace

void complete_later(const char* what, std::function<void()> completion) {
  auto& state = recorded();
  // Only the first matching completion is kept back; a second one of the same kind is posted as
  // usual while the first waits.
  if (held(what) && !state.held_completion) {
    state.held = what;
    state.held_completion = std::move(completion);
    return;
  }
  post_to_ui(std::move(completion));
}

ICoreWebView2Environment* make_environment() {
  auto& state = recorded();
  // The environment is created once and cached in recorded(), so every caller is handed the same
  // object.
  if (state.environment_object == nullptr) {
    state.environment_object = as<ICoreWebView2Environment>(
        make_object<Environment>(&environment_table, "ICoreWebView2Environment14", environment_interfaces));
  }
  // Each caller gets its own reference on top of the one the cache keeps; this function never
  // releases the cached one.
  add_ref_if(state.environment_object);
  return state.environment_object;
}

}  // namespace standin

using namespace standin;

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (handler == nullptr) return E_POINTER;
  // With no runtime the call fails before anything is recorded or started, and the handler is
  // never called.
  if (no_runtime()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // This runs before anything is posted, because it makes the calling thread the UI thread.
  start_ui_hand_over();
  auto& state = recorded();
  // The recorded environment is replaced on every call, so /state shows the arguments of the
  // latest environment.
  state.environment = {{"user_data_folder", utf8(user_data_folder)},
                       {"browser_folder", utf8(browser_folder)},
                       {"options", options != nullptr}};
  record_call("CreateCoreWebView2EnvironmentWithOptions");
  start_control_server();
  add_ref_if(handler);
  complete_later("environment", [handler] {
    ICoreWebView2Environment* environment = make_environment();
    invoke_completion(reinterpret_cast<IUnknown*>(handler), S_OK, environment);
    release_if(environment);
    release_if(handler);
  });
  return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE
CreateCoreWebView2Environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // This takes the same path with all options null; utf8 turns the null folders into empty
  // strings.
  return CreateCoreWebView2EnvironmentWithOptions(nullptr, nullptr, nullptr, handler);
}

extern "C" HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  if (version == nullptr) return E_POINTER;
  if (no_runtime()) {
    // As on a machine without the runtime: no version and "file not found".
    *version = nullptr;
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  *version = co_text(version_text);
  return S_OK;
}
