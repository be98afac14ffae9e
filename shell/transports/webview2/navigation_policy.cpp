/*
 * Registers three handlers on a web view. Top-level and frame navigations are cancelled unless
 * their address has the interface's origin. Every new-window request is marked handled, so no
 * window opens.
 */
#include "navigation_policy.h"

#include "com_handler.h"
#include "page_address.h"
#include "wide_text.h"

namespace shell {

namespace {

HRESULT keep_on_interface(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  // An address that cannot be read is refused rather than allowed.
  if (FAILED(args->get_Uri(&uri))) return args->put_Cancel(TRUE);
  std::string target = take_co_text(uri);
  // Only the origin is checked, so any path on the interface host passes.
  if (!is_interface_page(target)) args->put_Cancel(TRUE);
  return S_OK;
}

}  // namespace

void refuse_foreign_navigation(ICoreWebView2* web_view) {
  // The same token receives each registration, and none of the tokens is read again here.
  EventRegistrationToken token;
  auto* pages = make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                             ICoreWebView2NavigationStartingEventArgs*>(IID_ICoreWebView2NavigationStartingEventHandler,
                                                                        keep_on_interface);
  web_view->add_NavigationStarting(pages, &token);
  // Drops the reference from make_handler; the web view holds its own reference from the
  // registration.
  pages->Release();
  auto* frames = make_handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                              ICoreWebView2NavigationStartingEventArgs*>(
      IID_ICoreWebView2NavigationStartingEventHandler, keep_on_interface);
  // Frames get the same check, so an embedded page cannot load a foreign address either.
  web_view->add_FrameNavigationStarting(frames, &token);
  frames->Release();
  auto* windows = make_handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                               ICoreWebView2NewWindowRequestedEventArgs*>(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        // Handled without a new web view: nothing opens.
        return args->put_Handled(TRUE);
      });
  web_view->add_NewWindowRequested(windows, &token);
  windows->Release();
}

}  // namespace shell
