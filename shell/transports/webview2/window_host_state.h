#pragma once
// What the WebView2 transport keeps while the message loop runs. Built once in
// run_window_host and never freed: threads that outlive the loop (workers, the upload
// server) may still reach the application handle while the process exits.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "WebView2.h"
#include "com_handler.h"
#include "shell/host_core.h"
#include "shell/reload_pacing.h"
#include "webview2_loader.h"

namespace shell {

// A window from the moment its frame exists: its controller and web view come later,
// while the message loop runs, and the window may be closed before they do. Code that
// ran the message loop looks the window up again by its handle before touching them.
struct OpenWindow {
  std::string label;
  HWND window = nullptr;
  ComRef<ICoreWebView2Controller> controller;
  ComRef<ICoreWebView2> web_view;
  // The page it loads, and loads again after its web process ended.
  std::string page_address;
  // Its page stopped answering and has not shown since that it answers again (see
  // process_failure.h).
  bool page_unresponsive = false;
  // How often its page came back after its web process ended; a reload that waits for
  // its timer is due.
  ReloadPacing reload_pacing;
  bool reload_due = false;
};

struct WindowHost {
  HostCore core;
  WebView2Loader loader;
  ComRef<ICoreWebView2Environment> environment;
  std::vector<OpenWindow> windows;  // in creation order; closed ones are removed
  // Why the program ends other than by its windows being closed (the browser process
  // of the web views is gone).
  std::optional<Failure> ended_by;
  // The program's end has run (program_end.h).
  bool ended = false;
};

OpenWindow* window_of(WindowHost& host, HWND window);
const OpenWindow* window_of(const WindowHost& host, HWND window);
const OpenWindow* window_labelled(const WindowHost& host, std::string_view label);

}  // namespace shell
