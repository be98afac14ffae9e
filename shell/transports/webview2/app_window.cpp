#include "app_window.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "browser_ui.h"
#include "com_handler.h"
#include "hresult_text.h"
#include "navigation_policy.h"
#include "page_address.h"
#include "process_failure.h"
#include "program_end.h"
#include "running_window.h"
#include "ui_thread.h"
#include "web_requests.h"
#include "wide_text.h"
#include "window_frame.h"

namespace shell {

namespace {

WindowHost* host_of(HWND window) { return reinterpret_cast<WindowHost*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

const OpenWindow* open_window_of(HWND window) {
  WindowHost* host = host_of(window);
  return host == nullptr ? nullptr : window_of(*host, window);
}

void fit_web_view(HWND window) {
  const OpenWindow* open = open_window_of(window);
  if (open == nullptr || !open->controller) return;
  RECT bounds;
  GetClientRect(window, &bounds);
  open->controller->put_Bounds(bounds);
}

// A minimised window's web view is hidden, so that the runtime stops drawing it and
// lowers its priority; shown again (and fitted) when the window comes back.
void follow_size(HWND window, WPARAM kind) {
  const OpenWindow* open = open_window_of(window);
  if (open == nullptr || !open->controller) return;
  if (kind == SIZE_MINIMIZED) {
    open->controller->put_IsVisible(FALSE);
    return;
  }
  BOOL visible = TRUE;
  if (SUCCEEDED(open->controller->get_IsVisible(&visible)) && !visible) open->controller->put_IsVisible(TRUE);
  fit_web_view(window);
}

void forget_window(HWND window) {
  WindowHost* host = host_of(window);
  if (host == nullptr) return;
  auto found = std::find_if(host->windows.begin(), host->windows.end(),
                            [window](const OpenWindow& open) { return open.window == window; });
  if (found == host->windows.end()) return;
  if (found->controller) found->controller->Close();
  host->windows.erase(found);
  if (host->windows.empty()) PostQuitMessage(0);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == activation_message()) return come_forward(window);
  switch (message) {
    case WM_NCCREATE: {
      auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
      break;
    }
    case WM_SIZE:
      follow_size(window, wparam);
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS: {
      const OpenWindow* open = open_window_of(window);
      if (open != nullptr && open->controller) open->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    }
    case WM_TIMER: {
      WindowHost* host = host_of(window);
      if (host != nullptr && reload_when_due(*host, window, wparam)) return 0;
      break;
    }
    case WM_QUERYENDSESSION:
      return TRUE;  // nothing to ask the pharmacist: every stored record is committed
    case WM_ENDSESSION: {
      // The system may end the process at any moment once this returns; with FALSE the
      // session goes on.
      WindowHost* host = host_of(window);
      if (wparam != FALSE && host != nullptr) end_program(*host);
      return 0;
    }
    case WM_DESTROY:
      forget_window(window);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// What a WebView2 completion hands back, shared with its handler: the handler may run
// after the wait for it ended (the window closed, or WM_QUIT), and then cleans up after
// itself.
template <class T>
struct Pending {
  std::optional<Result<T>> outcome;
  bool abandoned = false;
};

// Runs the message loop until `pending` has its outcome. Nothing when the window was
// closed meanwhile (the pending call is abandoned) or the loop was told to end.
template <class T>
std::optional<Result<T>> wait_for(WindowHost& host, HWND window, const std::shared_ptr<Pending<T>>& pending) {
  auto still_open = [&host, window] { return window_of(host, window) != nullptr; };
  pump_messages_until([&] { return pending->outcome.has_value() || !still_open(); });
  if (!still_open()) {
    pending->abandoned = true;
    return std::nullopt;
  }
  if (!pending->outcome) return Result<T>(fail("the program ended before the window was ready"));
  return std::move(*pending->outcome);
}

// Private browsing asks for controller options, which older runtimes lack; there the
// web view is made without them.
HRESULT start_controller(ICoreWebView2Environment* environment, HWND window, const WindowSettings& settings,
                         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (settings.incognito) {
    auto environment10 = query<ICoreWebView2Environment10>(environment, IID_ICoreWebView2Environment10);
    ComRef<ICoreWebView2ControllerOptions> options;
    if (environment10 && SUCCEEDED(environment10->CreateCoreWebView2ControllerOptions(options.put()))) {
      options->put_IsInPrivateModeEnabled(TRUE);
      return environment10->CreateCoreWebView2ControllerWithOptions(window, options.get(), handler);
    }
  }
  return environment->CreateCoreWebView2Controller(window, handler);
}

// The window's controller; nothing when the window was closed before it came.
std::optional<Result<ComRef<ICoreWebView2Controller>>> create_controller(WindowHost& host, HWND window,
                                                                         const WindowSettings& settings) {
  auto pending = std::make_shared<Pending<ComRef<ICoreWebView2Controller>>>();
  auto* handler =
      make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
          [pending](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
            if (FAILED(result) || controller == nullptr) {
              pending->outcome.emplace(fail("cannot create the web view: " + hresult_text(result)));
            } else if (pending->abandoned) {
              controller->Close();
            } else {
              pending->outcome.emplace(ComRef<ICoreWebView2Controller>::share(controller));
            }
            return S_OK;
          });
  HRESULT started = start_controller(host.environment.get(), window, settings, handler);
  handler->Release();
  if (FAILED(started))
    return Result<ComRef<ICoreWebView2Controller>>(fail("cannot create the web view: " + hresult_text(started)));
  auto controller = wait_for(host, window, pending);
  // A controller that came in the same turn of the loop as the window's end is closed
  // here; one that comes later, by its handler.
  if (!controller && pending->outcome && *pending->outcome) (**pending->outcome)->Close();
  return controller;
}

void apply_web_view_settings(ICoreWebView2* web_view, ICoreWebView2Controller* controller,
                             const WindowSettings& settings) {
  ComRef<ICoreWebView2Settings> view_settings;
  if (SUCCEEDED(web_view->get_Settings(view_settings.put())) && view_settings) {
    view_settings->put_IsZoomControlEnabled(settings.zoom_hotkeys ? TRUE : FALSE);
    // As in the Linux web view, whose developer tools are off unless asked for.
    view_settings->put_AreDevToolsEnabled(FALSE);
  }
  if (settings.transparent) {
    auto controller2 = query<ICoreWebView2Controller2>(controller, IID_ICoreWebView2Controller2);
    if (controller2) controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
  }
  // Dropped files reach the page as drag and drop events; the page handles them. When
  // drops are not for the page, the web view takes none at all.
  auto controller4 = query<ICoreWebView2Controller4>(controller, IID_ICoreWebView2Controller4);
  if (controller4) controller4->put_AllowExternalDrop(settings.drag_drop_to_page ? TRUE : FALSE);
}

// The page scripts, in place before the first page loads; nothing when the window was
// closed before WebView2 took them.
std::optional<Status> add_page_scripts(WindowHost& host, HWND window, ICoreWebView2* web_view) {
  std::string scripts = page_scripts(host.core);
  if (scripts.empty()) return success();
  auto pending = std::make_shared<Pending<Unit>>();
  auto* handler = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
      [pending](HRESULT result, LPCWSTR) -> HRESULT {
        pending->outcome.emplace(FAILED(result) ? Status(fail("cannot add the page scripts: " + hresult_text(result)))
                                                : success());
        return S_OK;
      });
  HRESULT started = web_view->AddScriptToExecuteOnDocumentCreated(to_wide(scripts).c_str(), handler);
  handler->Release();
  if (FAILED(started)) return Status(fail("cannot add the page scripts: " + hresult_text(started)));
  return wait_for(host, window, pending);
}

// The web view of a window whose controller has come, set up before anything loads.
Status attach_web_view(WindowHost& host, OpenWindow& open, const WindowSettings& settings) {
  if (FAILED(open.controller->get_CoreWebView2(open.web_view.put())) || !open.web_view) {
    return fail("cannot create the web view of the window " + settings.label);
  }
  apply_web_view_settings(open.web_view.get(), open.controller.get(), settings);
  restrict_browser_ui(open.web_view.get(), open.controller.get());
  refuse_foreign_navigation(open.web_view.get());
  serve_web_requests(host, open.label, open.web_view.get());
  handle_process_failures(host, open.window, open.web_view.get());
  return success();
}

}  // namespace

std::string window_page_address(const WindowSettings& settings) {
  std::string_view page = settings.url;
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  return std::string(interface_origin) + "/" + std::string(page);
}

Result<WindowStart> open_app_window(WindowHost& host, const WindowSettings& settings) {
  HWND window = create_frame_window(settings, window_procedure, &host);
  if (window == nullptr)
    return fail("cannot create the window " + settings.label + ": " + win32_error_text(GetLastError()));
  set_frame_icon(window, host.core.context.window_icon_png);
  OpenWindow opened;
  opened.label = settings.label;
  opened.window = window;
  opened.page_address = window_page_address(settings);
  host.windows.push_back(std::move(opened));
  // From here on the window's entry is the one owner of its controller and web view;
  // whatever fails destroys the window, and with it the entry.
  auto fail_with = [window](std::string text) -> Result<WindowStart> {
    DestroyWindow(window);
    return fail(std::move(text));
  };

  auto controller = create_controller(host, window, settings);
  if (!controller) return WindowStart::closed;
  if (!*controller)
    return fail_with("cannot create the web view of the window " + settings.label + ": " + controller->error());
  OpenWindow* open = window_of(host, window);
  open->controller = std::move(**controller);
  auto attached = attach_web_view(host, *open, settings);
  if (!attached) return fail_with(attached.error());
  fit_web_view(window);

  auto scripts = add_page_scripts(host, window, open->web_view.get());
  if (!scripts) return WindowStart::closed;
  if (!*scripts) return fail_with(scripts->error());
  show_frame_window(window, settings);
  return WindowStart::open;
}

Status load_window_page(WindowHost& host, const WindowSettings& settings) {
  const OpenWindow* open = window_labelled(host, settings.label);
  if (open == nullptr || !open->web_view) return success();  // closed meanwhile
  HRESULT navigated = open->web_view->Navigate(to_wide(window_page_address(settings)).c_str());
  if (FAILED(navigated))
    return fail("cannot load the page of the window " + settings.label + ": " + hresult_text(navigated));
  return success();
}

}  // namespace shell
