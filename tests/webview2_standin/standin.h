#pragma once
// What the stand-in runtime records, and the pieces that share it. Everything here is
// touched on the thread of the window that created the environment (the UI thread);
// the control server reaches it only through run_on_ui.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "com_object.h"
#include "nlohmann/json.hpp"

namespace standin {

using nlohmann::json;

struct EventRegistration {
  const void* owner = nullptr;  // the web view or controller it was added on
  std::string event;
  IUnknown* handler = nullptr;
  int64_t token = 0;
};

struct ResourceFilter {
  std::wstring uri;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
};

struct Recorded {
  json environment = json::object();
  json controller = json::object();
  json controller_calls = json::array();  // {call, value} of the window `main`'s controller
  json settings = json::object();
  std::vector<std::string> scripts;
  std::vector<std::string> navigations;
  json navigation_results = json::array();  // what the window's handlers said of each Navigate
  std::vector<std::string> web_messages;
  std::vector<std::string> calls;
  std::vector<std::string> not_implemented;
  int reloads = 0;
  // The render process ends again after each Reload (POST /raise/process-failed with
  // `keeps_exiting`), as one that dies on every start does; counted when raised.
  bool render_keeps_exiting = false;
  int render_exits = 0;
  int controllers_created = 0;
  std::vector<ResourceFilter> filters;
  std::vector<EventRegistration> events;
  int64_t next_token = 1;
  HWND parent_window = nullptr;
  ICoreWebView2Environment* environment_object = nullptr;
  ICoreWebView2Controller* controller_object = nullptr;  // the first, the window `main`'s
  ICoreWebView2* web_view = nullptr;
  // A completion kept back by QUILLMARK_STANDIN_HOLD until POST /release.
  std::string held;
  std::function<void()> held_completion;
};

Recorded& recorded();
void record_call(const std::string& name);
json state_json();
// Place, size, DPI, title and state of a window (empty when it is gone).
json window_json(HWND window);

// The UI thread: the thread that asked for the environment.
void start_ui_hand_over();
void post_to_ui(std::function<void()> work);
bool run_on_ui(const std::function<void()>& work);
DWORD ui_thread_id();

void start_control_server();

// Posts a completion to the UI thread, or keeps it back when QUILLMARK_STANDIN_HOLD
// names `what` ("environment", "controller", "scripts"): the first such completion
// waits for POST /release.
void complete_later(const char* what, std::function<void()> completion);

// Events the window added handlers for, and raising them.
HRESULT add_event(const void* owner, const char* event, IUnknown* handler, EventRegistrationToken* token);
HRESULT remove_event(const void* owner, const char* event, EventRegistrationToken token);
// Calls each handler's Invoke(sender, args); answers how many there were.
int raise_event(const void* owner, const char* event, void* sender, void* args);
void invoke_completion(IUnknown* handler, HRESULT result, void* value);

ICoreWebView2Environment* make_environment();
ICoreWebView2Controller* make_controller(HWND parent);
ICoreWebView2* make_web_view();
void navigate_web_view(ICoreWebView2* web_view, const std::wstring& uri);
void set_web_view_source(ICoreWebView2* web_view, const std::wstring& uri);
// What the window's NavigationStarting (or FrameNavigationStarting) handlers decide.
bool navigation_cancelled(ICoreWebView2* web_view, const std::wstring& uri, bool user_initiated, bool frame);
ICoreWebView2WebResourceResponse* make_response(IStream* content, int status, const std::wstring& reason,
                                                const std::wstring& headers);

// One deferral of an event's args: completed by the window, waited for by the server.
struct DeferralState;
ICoreWebView2Deferral* make_deferral(DeferralState** state);
bool deferral_pending(const DeferralState* state);
// Waits on the calling (server) thread until Complete(); false when it never came.
bool wait_for_deferral(DeferralState* state, DWORD milliseconds);

// Waits (on the server thread) for a deferral the window took, if any, then runs `read`
// on the UI thread and lets go of `held`.
void wait_for_deferral_then(DeferralState* state, ICoreWebView2Deferral* held, const std::function<void()>& read);
inline json no_web_view_yet() { return {{"error", "no web view yet"}}; }

json forward_web_request(const json& request);
json raise_navigation_starting(const json& request);
json raise_new_window(const json& request);
json raise_context_menu(const json& request);
json raise_process_failed(const json& request);
// After a Reload: the render process that keeps exiting ends again, later on the UI thread.
void render_process_reloaded(ICoreWebView2* web_view);
// Real Win32 calls on the window `main`, made on the UI thread.
json show_window(const json& request);
json focus_window(const json& request);
json send_dpi_changed(const json& request);
json send_end_session(const json& request);

std::string base64_encode(const std::string& bytes);
std::string base64_decode(const std::string& text);
std::string read_stream(IStream* stream);

}  // namespace standin
