#pragma once
// What the window transport keeps while the event loop runs. Built once in
// run_window_host and never freed: threads that outlive the loop (workers, the upload
// server) may still reach the application handle while the process exits.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/host_core.h"

namespace shell {

struct OpenWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* web_view = nullptr;
};

struct WindowHost {
  HostCore core;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* page_content = nullptr;
  std::vector<OpenWindow> windows;  // in creation order; closed ones are removed
};

// The window that shows `web_view`; nullptr when it is none of ours.
const OpenWindow* window_of(const WindowHost& host, const WebKitWebView* web_view);
const OpenWindow* window_labelled(const WindowHost& host, std::string_view label);

}  // namespace shell
