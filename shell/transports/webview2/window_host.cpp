// The window transport on Windows: Win32 windows with WebView2 web views; the
// interface, the bridge and the assets answered from WebResourceRequested under the
// interface's host name.
#include <objbase.h>
#include <windows.h>

#include <cstdio>

#include "app_window.h"
#include "page_address.h"
#include "platform/windows/local_app_data.h"
#include "program_end.h"
#include "running_window.h"
#include "shell/host.h"
#include "shell/instance_lock.h"
#include "ui_thread.h"
#include "webview2_runtime.h"
#include "window_host_state.h"
#include "window_services.h"

namespace shell {

namespace {

bool any_window_at_startup(const AppConfiguration& config) {
  for (const auto& settings : config.windows) {
    if (settings.create_at_startup) return true;
  }
  return false;
}

// The web view's own data (its cache and storage, in EBWebView) belongs to this
// machine: it goes to the local application data folder, not to the roaming one that
// holds the application's data.
Status start_web_views(WindowHost& host) {
  auto loader = require_webview2_runtime(host.core.context.config.product_name);
  if (!loader) return loader.failure();
  host.loader = *loader;
  auto web_data = platform::local_app_data_folder(host.core.context.config.identifier);
  if (!web_data) return fail("no folder for the web view's data: " + web_data.error());
  auto environment = create_webview2_environment(host.loader, *web_data);
  if (!environment) return environment.failure();
  host.environment = std::move(*environment);
  return success();
}

}  // namespace

Status run_window_host(AppDefinition definition, StartupContext context) {
  // The executable's manifest asks for the same; this covers programs built without it.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // WebView2, the save dialog and the shell's URL opener want a single-threaded
  // apartment on the thread of the windows.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return fail("error while running application: cannot start COM");

  // Never freed: see WindowHost.
  auto* host = new WindowHost{};
  host->core.definition = std::move(definition);
  host->core.context = std::move(context);
  auto started = init_host(host->core, win32_main_thread());
  if (!started) return started;
  // Another program runs on these folders: it keeps them, its window comes forward in
  // place of a second one, and this start ends.
  if (host->core.folders_in_use) {
    if (!activate_running_window(host->core.folders_in_use->holder_pid)) {
      std::fprintf(stderr, "%s; its window was not found or did not answer\n",
                   folder_in_use_text(*host->core.folders_in_use).c_str());
    }
    return success();
  }
  host->core.app.local_origins = {std::string(interface_origin)};
  install_window_services(*host);

  const auto& windows = host->core.context.config.windows;
  const bool windows_at_startup = any_window_at_startup(host->core.context.config);
  if (windows_at_startup) {
    auto web_views = start_web_views(*host);
    if (!web_views) return fail("Failed to setup app: " + web_views.error());
  }
  for (const auto& settings : windows) {
    if (!settings.create_at_startup) continue;
    auto opened = open_app_window(*host, settings);
    if (!opened) return fail("Failed to setup app: " + opened.error());
    // The last window was closed while it started: the user ended the program.
    if (*opened == WindowStart::closed && host->windows.empty()) return success();
  }
  if (windows_at_startup && host->windows.empty()) return success();
  auto setup = run_setup(host->core);
  if (!setup) return setup;
  // Pages load only now, so that no request of theirs reaches the host before the
  // setup step has returned.
  for (const auto& settings : windows) {
    if (!settings.create_at_startup) continue;
    auto loaded = load_window_page(*host, settings);
    if (!loaded) return fail("Failed to setup app: " + loaded.error());
  }
  if (host->windows.empty()) return success();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  end_program(*host);
  if (host->ended_by) return *host->ended_by;
  return success();
}

}  // namespace shell
