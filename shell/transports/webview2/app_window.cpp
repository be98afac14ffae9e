#include "app_window.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "com_handler.h"
#include "hresult_text.h"
#include "navigation_policy.h"
#include "page_address.h"
#include "ui_thread.h"
#include "web_requests.h"
#include "wide_text.h"
#include "window_frame.h"

namespace shell {

namespace {

WindowHost* host_of(HWND window) { return reinterpret_cast<WindowHost*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

void fit_web_view(HWND window) {
  WindowHost* host = host_of(window);
  const OpenWindow* open = host == nullptr ? nullptr : window_of(*host, window);
  if (open == nullptr || open->controller == nullptr) return;
  RECT bounds;
  GetClientRect(window, &bounds);
  open->controller->put_Bounds(bounds);
}

void forget_window(HWND window) {
  WindowHost* host = host_of(window);
  if (host == nullptr) return;
  auto found = std::find_if(host->windows.begin(), host->windows.end(),
                            [window](const OpenWindow& open) { return open.window == window; });
  if (found == host->windows.end()) return;
  if (found->controller != nullptr) {
    found->controller->Close();
    found->controller->Release();
  }
  if (found->web_view != nullptr) found->web_view->Release();
  host->windows.erase(found);
  if (host->windows.empty()) PostQuitMessage(0);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE: {
      auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
      break;
    }
    case WM_SIZE:
      fit_web_view(window);
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS: {
      WindowHost* host = host_of(window);
      const OpenWindow* open = host == nullptr ? nullptr : window_of(*host, window);
      if (open != nullptr && open->controller != nullptr) {
        open->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      }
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

// Private browsing asks for controller options, which older runtimes lack; there the
// web view is made without them.
HRESULT start_controller(ICoreWebView2Environment* environment, HWND window, const WindowSettings& settings,
                         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (settings.incognito) {
    ComRef<ICoreWebView2Environment10> environment10;
    if (SUCCEEDED(environment->QueryInterface(IID_ICoreWebView2Environment10,
                                              reinterpret_cast<void**>(environment10.put())))) {
      ComRef<ICoreWebView2ControllerOptions> options;
      if (SUCCEEDED(environment10->CreateCoreWebView2ControllerOptions(options.put()))) {
        options->put_IsInPrivateModeEnabled(TRUE);
        return environment10->CreateCoreWebView2ControllerWithOptions(window, options.get(), handler);
      }
    }
  }
  return environment->CreateCoreWebView2Controller(window, handler);
}

Result<ICoreWebView2Controller*> create_controller(ICoreWebView2Environment* environment, HWND window,
                                                   const WindowSettings& settings) {
  // Shared with the handler: it may still be called after a WM_QUIT ended the wait.
  auto outcome = std::make_shared<std::optional<Result<ICoreWebView2Controller*>>>();
  auto* handler =
      make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
          IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
          [outcome](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
            if (FAILED(result) || controller == nullptr) {
              *outcome = fail("cannot create the web view: " + hresult_text(result));
            } else {
              controller->AddRef();
              *outcome = controller;
            }
            return S_OK;
          });
  HRESULT started = start_controller(environment, window, settings, handler);
  handler->Release();
  if (FAILED(started)) return fail("cannot create the web view: " + hresult_text(started));
  if (!pump_messages_until([&outcome] { return outcome->has_value(); })) {
    return fail("the web view was not created before the program ended");
  }
  return **outcome;
}

void apply_web_view_settings(ICoreWebView2* web_view, ICoreWebView2Controller* controller,
                             const WindowSettings& settings) {
  ComRef<ICoreWebView2Settings> view_settings;
  if (SUCCEEDED(web_view->get_Settings(view_settings.put()))) {
    view_settings->put_IsZoomControlEnabled(settings.zoom_hotkeys ? TRUE : FALSE);
    // As in the Linux web view, whose developer tools are off unless asked for.
    view_settings->put_AreDevToolsEnabled(FALSE);
  }
  if (settings.transparent) {
    ComRef<ICoreWebView2Controller2> controller2;
    if (SUCCEEDED(
            controller->QueryInterface(IID_ICoreWebView2Controller2, reinterpret_cast<void**>(controller2.put())))) {
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    }
  }
  // Dropped files reach the page as drag and drop events; the page handles them. When
  // drops are not for the page, the web view takes none at all.
  ComRef<ICoreWebView2Controller4> controller4;
  if (SUCCEEDED(
          controller->QueryInterface(IID_ICoreWebView2Controller4, reinterpret_cast<void**>(controller4.put())))) {
    controller4->put_AllowExternalDrop(settings.drag_drop_to_page ? TRUE : FALSE);
  }
}

Status add_page_scripts(WindowHost& host, ICoreWebView2* web_view) {
  std::string scripts = page_scripts(host.core);
  if (scripts.empty()) return success();
  auto outcome = std::make_shared<std::optional<Status>>();
  auto* handler = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
      [outcome](HRESULT result, LPCWSTR) -> HRESULT {
        *outcome = FAILED(result) ? Status(fail("cannot add the page scripts: " + hresult_text(result))) : success();
        return S_OK;
      });
  HRESULT started = web_view->AddScriptToExecuteOnDocumentCreated(to_wide(scripts).c_str(), handler);
  handler->Release();
  if (FAILED(started)) return fail("cannot add the page scripts: " + hresult_text(started));
  // The first page must not load before its scripts are in place.
  if (!pump_messages_until([&outcome] { return outcome->has_value(); })) {
    return fail("the page scripts were not added before the program ended");
  }
  return **outcome;
}

}  // namespace

std::string window_page_address(const WindowSettings& settings) {
  std::string_view page = settings.url;
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  return std::string(interface_origin) + "/" + std::string(page);
}

Result<OpenWindow> create_app_window(WindowHost& host, const WindowSettings& settings) {
  HWND window = create_frame_window(settings, window_procedure, &host);
  if (window == nullptr)
    return fail("cannot create the window " + settings.label + ": " + win32_error_text(GetLastError()));
  set_frame_icon(window, host.core.context.window_icon_png);

  auto controller = create_controller(host.environment, window, settings);
  if (!controller) {
    DestroyWindow(window);
    return fail("cannot create the web view of the window " + settings.label + ": " + controller.error());
  }
  OpenWindow open{settings.label, window, *controller, nullptr};
  if (FAILED(open.controller->get_CoreWebView2(&open.web_view)) || open.web_view == nullptr) {
    open.controller->Close();
    open.controller->Release();
    DestroyWindow(window);
    return fail("cannot create the web view of the window " + settings.label);
  }
  apply_web_view_settings(open.web_view, open.controller, settings);
  refuse_foreign_navigation(open.web_view);
  serve_web_requests(host, open);
  host.windows.push_back(open);
  fit_web_view(window);
  show_frame_window(window, settings);
  return open;
}

Status load_window_page(WindowHost& host, const OpenWindow& window, const WindowSettings& settings) {
  auto scripts = add_page_scripts(host, window.web_view);
  if (!scripts) return scripts;
  HRESULT navigated = window.web_view->Navigate(to_wide(window_page_address(settings)).c_str());
  if (FAILED(navigated))
    return fail("cannot load the page of the window " + settings.label + ": " + hresult_text(navigated));
  return success();
}

}  // namespace shell
