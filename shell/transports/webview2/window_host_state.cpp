#include "window_host_state.h"

namespace shell {

const OpenWindow* window_of(const WindowHost& host, HWND window) {
  for (const auto& open : host.windows) {
    if (open.window == window) return &open;
  }
  return nullptr;
}

const OpenWindow* window_labelled(const WindowHost& host, std::string_view label) {
  for (const auto& open : host.windows) {
    if (open.label == label) return &open;
  }
  return nullptr;
}

}  // namespace shell
