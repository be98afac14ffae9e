#pragma once
// One window of the configuration: a top-level window holding a WebView2 controller on
// the shared environment, showing its page of the embedded interface.
#include "shell/config.h"
#include "window_host_state.h"

namespace shell {

enum class WindowStart {
  open,    // shown, with its web view and page scripts; nothing loaded yet
  closed,  // closed while it started: gone, and nothing is left to release
};

// Creates the window hidden, adds it to host.windows, creates its web view and adds the
// page scripts (running the message loop while WebView2 works), and only then shows
// it as the settings say. Nothing is loaded yet: see load_window_page. The loop ends
// when the last window is gone, also when it goes during this start.
Result<WindowStart> open_app_window(WindowHost& host, const WindowSettings& settings);

// Starts loading the page of the window made from `settings`, when it is still open.
Status load_window_page(WindowHost& host, const WindowSettings& settings);

// The page that `settings.url` names, as an address of the interface.
std::string window_page_address(const WindowSettings& settings);

}  // namespace shell
