/*
 * Finds an open window by its web view or by its label, scanning in creation order; the first
 * match wins and nullptr means none.
 */
#include "window_host_state.h"

namespace shell {

const OpenWindow* window_of(const WindowHost& host, const WebKitWebView* web_view) {
  for (const auto& open : host.windows) {
    if (open.web_view == web_view) return &open;
  }
  return nullptr;
}

// The cast only removes the const that the call added, since host came in non-const.
OpenWindow* window_of(WindowHost& host, const WebKitWebView* web_view) {
  return const_cast<OpenWindow*>(window_of(static_cast<const WindowHost&>(host), web_view));
}

const OpenWindow* window_labelled(const WindowHost& host, std::string_view label) {
  for (const auto& open : host.windows) {
    if (open.label == label) return &open;
  }
  return nullptr;
}

}  // namespace shell
