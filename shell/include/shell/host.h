#pragma once
// Running an application on one of the shell's transports.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "shell/app.h"

namespace shell {

// The window on GTK + WebKitGTK. Returns after the last window closed, or with the
// text of the start-up failure ("Failed to setup app: ...").
Status run_window_host(AppDefinition definition, StartupContext context);

struct LoopbackOptions {
  std::uint16_t port = 0;  // 0: any free port
  // Called once the host serves, with its base address "http://127.0.0.1:<port>/".
  std::function<void(const std::string& base_url)> on_serving;
  // Ends the host when it turns true (for hosts run inside a test process).
  const std::atomic<bool>* stop = nullptr;
};

// The loopback HTTP host for browser tests and interface work: the same start-up
// minus the window. Runs until SIGINT or SIGTERM.
Status run_loopback_host(AppDefinition definition, StartupContext context, LoopbackOptions options);

}  // namespace shell
