/*
 * Finds an open window by handle or by label with a linear scan, returning the first match or
 * nullptr.
 */
#include "window_host_state.h"

namespace shell {

OpenWindow* window_of(WindowHost& host, HWND window) {
  for (auto& open : host.windows) {
    if (open.window == window) return &open;
  }
  return nullptr;
}

const OpenWindow* window_of(const WindowHost& host, HWND window) {
  return window_of(const_cast<WindowHost&>(host), window);
}

const OpenWindow* window_labelled(const WindowHost& host, std::string_view label) {
  for (const auto& open : host.windows) {
    if (open.label == label) return &open;
  }
  return nullptr;
}

}  // namespace shell
