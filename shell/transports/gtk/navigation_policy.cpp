/*
 * Connects a decide-policy handler that lets a web view navigate only to interface pages, ignores
 * every new-window request and leaves other decision types to the default handling. A link click
 * to the window's current page address is also recorded through note_page_asked_for before it is
 * allowed.
 */
#include "navigation_policy.h"

#include "page_origin.h"
#include "web_process_end.h"

namespace shell {

namespace {

WebKitNavigationAction* navigation_action(WebKitPolicyDecision* decision) {
  return webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
}

const char* navigation_target(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  return request == nullptr ? nullptr : webkit_uri_request_get_uri(request);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& host = *static_cast<WindowHost*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = navigation_action(decision);
      const char* target = navigation_target(action);
      // A navigation without a request or URI is ignored, the same as one whose origin differs.
      if (target != nullptr && is_interface_page(target)) {
        const OpenWindow* open = window_of(host, view);
        // Only a link click on the exact page address is noted; reloads and other navigation types
        // are let through without it.
        if (open != nullptr && open->page_address == target &&
            webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
          note_page_asked_for(host, view);
        }
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    // Returning FALSE lets the other handlers and the default decide, for instance on responses.
    default:
      return FALSE;
  }
}

}  // namespace

void refuse_foreign_navigation(WindowHost& host, WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &host);
}

}  // namespace shell
