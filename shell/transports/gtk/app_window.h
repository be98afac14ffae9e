#pragma once
// One window of the configuration: a GTK window holding a web view on the shared web
// context, showing its page of the embedded interface.
#include "shell/config.h"
#include "window_host_state.h"

namespace shell {

// Creates the window, shows it when the settings say so and starts loading its page.
// Adds it to host.windows; the event loop ends when the last window is gone.
Result<OpenWindow> create_app_window(WindowHost& host, const WindowSettings& settings);

// The page that `settings.url` names, as an address of the interface scheme.
std::string window_page_address(const WindowSettings& settings);

}  // namespace shell
