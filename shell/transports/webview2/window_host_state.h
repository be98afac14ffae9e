#pragma once
// What the WebView2 transport keeps while the message loop runs. Built once in
// run_window_host and never freed: threads that outlive the loop (workers, the upload
// server) may still reach the application handle while the process exits.
#include <windows.h>

#include <string>
#include <vector>

#include "WebView2.h"
#include "shell/host_core.h"
#include "webview2_loader.h"

namespace shell {

struct OpenWindow {
  std::string label;
  HWND window = nullptr;
  ICoreWebView2Controller* controller = nullptr;
  ICoreWebView2* web_view = nullptr;
};

struct WindowHost {
  HostCore core;
  WebView2Loader loader;
  ICoreWebView2Environment* environment = nullptr;
  std::vector<OpenWindow> windows;  // in creation order; closed ones are removed
};

const OpenWindow* window_of(const WindowHost& host, HWND window);
const OpenWindow* window_labelled(const WindowHost& host, std::string_view label);

}  // namespace shell
