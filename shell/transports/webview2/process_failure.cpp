#include "process_failure.h"

#include <cstdio>
#include <vector>

#include "error_box.h"

namespace shell {

namespace {

void reload_page(WindowHost& host, HWND window) {
  const OpenWindow* open = window_of(host, window);
  if (open != nullptr && open->web_view) open->web_view->Reload();
}

// Once per spell: the runtime repeats the report until the page answers again.
void note_unresponsive_page(WindowHost& host, HWND window) {
  OpenWindow* open = window_of(host, window);
  if (open == nullptr || open->page_unresponsive) return;
  open->page_unresponsive = true;
  std::fprintf(stderr, "the page of the window %s does not answer; waiting for it to recover\n", open->label.c_str());
  std::fflush(stderr);
}

void page_answers(WindowHost& host, HWND window) {
  OpenWindow* open = window_of(host, window);
  if (open != nullptr) open->page_unresponsive = false;
}

void end_without_browser(WindowHost& host, HWND window) {
  if (host.ended_by) return;  // every web view reports the same loss
  host.ended_by = fail("error while running application: the web view's browser process ended");
  const std::string& product = host.core.context.config.product_name;
  show_error_box(window_of(host, window) != nullptr ? window : nullptr, product,
                 "顯示 " + product + " 畫面的 WebView2 瀏覽器程序意外結束，" + product +
                     " 必須關閉。\n"
                     "請再開啟 " +
                     product +
                     "。尚未儲存的資料需要重新輸入。\n\n"
                     "The WebView2 browser process that shows " +
                     product + " ended unexpectedly, so " + product +
                     " must close.\n"
                     "Start " +
                     product + " again. Anything not yet saved has to be entered again.");
  std::vector<HWND> open;
  for (const auto& each : host.windows) open.push_back(each.window);
  // The last one gone ends the message loop.
  for (HWND each : open) DestroyWindow(each);
}

HRESULT on_process_failed(WindowHost& host, HWND window, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  // Reloading and the message box come after the handler has returned: the runtime
  // allows neither a nested message loop nor modal UI inside its event handlers.
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      page_answers(host, window);  // the reloaded page is a new one
      host.core.app.main.post([&host, window] { reload_page(host, window); });
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      note_unresponsive_page(host, window);
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      host.core.app.main.post([&host, window] { end_without_browser(host, window); });
      break;
    default:
      // The runtime starts the GPU, utility and helper processes again by itself; the
      // interface has no frames of its own.
      break;
  }
  return S_OK;
}

}  // namespace

void handle_process_failures(WindowHost& host, HWND window, ICoreWebView2* web_view) {
  auto* handler =
      make_handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
          IID_ICoreWebView2ProcessFailedEventHandler,
          [&host, window](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
            return on_process_failed(host, window, args);
          });
  EventRegistrationToken token;
  web_view->add_ProcessFailed(handler, &token);
  handler->Release();

  // What shows that the page runs again. The resource handler of web_requests.cpp
  // answers the requests; this one only notes that one came.
  auto* requested = make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                 ICoreWebView2WebResourceRequestedEventArgs*>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [&host, window](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*) -> HRESULT {
        page_answers(host, window);
        return S_OK;
      });
  web_view->add_WebResourceRequested(requested, &token);
  requested->Release();
  auto* completed = make_handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                 ICoreWebView2NavigationCompletedEventArgs*>(
      IID_ICoreWebView2NavigationCompletedEventHandler,
      [&host, window](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
        page_answers(host, window);
        return S_OK;
      });
  web_view->add_NavigationCompleted(completed, &token);
  completed->Release();
}

}  // namespace shell
