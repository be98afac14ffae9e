#include "process_failure.h"

#include <cstdio>
#include <vector>

#include "com_handler.h"
#include "error_box.h"
#include "page_address.h"
#include "wide_text.h"

namespace shell {

namespace {

constexpr UINT_PTR reload_timer = 0x7161;
constexpr std::string_view failure_page_path = "__reload-failed";

std::string failure_page_address() { return std::string(interface_origin) + "/" + std::string(failure_page_path); }

void reload_page(OpenWindow& open) {
  open.reload_due = false;
  if (open.web_view) open.web_view->Reload();
}

// Runs after the ProcessFailed handler has returned (see on_process_failed).
void page_process_ended(WindowHost& host, HWND window) {
  OpenWindow* open = window_of(host, window);
  // A reload already waits for its timer: no process has been started since.
  if (open == nullptr || !open->web_view || open->reload_due) return;
  ReloadStep step = next_reload_step(open->reload_pacing, ReloadClock::now());
  switch (step.kind) {
    case ReloadStep::Kind::reload:
      std::fprintf(stderr, "the web process of the window %s ended; loading its page again in %lld ms\n",
                   open->label.c_str(), static_cast<long long>(step.delay.count()));
      std::fflush(stderr);
      if (step.delay.count() == 0) {
        reload_page(*open);
      } else {
        open->reload_due = SetTimer(window, reload_timer, static_cast<UINT>(step.delay.count()), nullptr) != 0;
        if (!open->reload_due) reload_page(*open);  // no timer left: better now than never
      }
      break;
    case ReloadStep::Kind::show_failure_page:
      std::fprintf(stderr,
                   "the web process of the window %s ended again after %d reloads within %lld s; no more reloads: "
                   "showing %s until the page is asked for again\n",
                   open->label.c_str(), kMaxReloadsInSpell, static_cast<long long>(kReloadSpell.count()),
                   failure_page_address().c_str());
      std::fflush(stderr);
      open->web_view->Navigate(to_wide(failure_page_address()).c_str());
      break;
    case ReloadStep::Kind::nothing:
      break;
  }
}

// Leaving the failure page for a page of the interface (its link, or the window's own
// load) is asking for the page again.
HRESULT on_navigation_starting(WindowHost& host, HWND window, ICoreWebView2NavigationStartingEventArgs* args) {
  OpenWindow* open = window_of(host, window);
  if (open == nullptr || !open->reload_pacing.gave_up) return S_OK;
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) return S_OK;
  std::string target = take_co_text(uri);
  if (is_interface_page(target) && !is_failure_page_path(path_after_authority(target))) {
    restart_reload_pacing(open->reload_pacing);
  }
  return S_OK;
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
      host.core.app.main.post([&host, window] { page_process_ended(host, window); });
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
  auto* starting = make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                ICoreWebView2NavigationStartingEventArgs*>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [&host, window](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        return on_navigation_starting(host, window, args);
      });
  web_view->add_NavigationStarting(starting, &token);
  starting->Release();
}

bool reload_when_due(WindowHost& host, HWND window, UINT_PTR timer) {
  if (timer != reload_timer) return false;
  KillTimer(window, reload_timer);
  OpenWindow* open = window_of(host, window);
  if (open != nullptr && open->reload_due) reload_page(*open);
  return true;
}

bool is_failure_page_path(std::string_view path) { return path == failure_page_path; }

HttpLikeReply failure_page_reply(const WindowHost& host, std::string_view label) {
  const OpenWindow* open = window_labelled(host, label);
  std::string page = open != nullptr ? open->page_address : std::string(interface_origin) + "/";
  std::string html = web_process_failure_page(host.core.context.config.product_name, page);
  HttpLikeReply reply;
  reply.content_type = "text/html; charset=utf-8";
  reply.body.assign(html.begin(), html.end());
  return reply;
}

}  // namespace shell
