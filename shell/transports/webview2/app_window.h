#pragma once
// One window of the configuration: a top-level window holding a WebView2 controller on
// the shared environment, showing its page of the embedded interface.
#include "shell/config.h"
#include "window_host_state.h"

namespace shell {

// Creates the window and its web view (running the message loop until the web view
// exists) and shows the window when the settings say so. Nothing is loaded yet: see
// load_window_page. Adds it to host.windows; the loop ends when the last window is gone.
Result<OpenWindow> create_app_window(WindowHost& host, const WindowSettings& settings);

// Adds the page scripts and starts loading the window's page.
Status load_window_page(WindowHost& host, const OpenWindow& window, const WindowSettings& settings);

// The page that `settings.url` names, as an address of the interface.
std::string window_page_address(const WindowSettings& settings);

}  // namespace shell
