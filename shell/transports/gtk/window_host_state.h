#pragma once
// What the window transport keeps while the event loop runs. Built once in
// run_window_host and never freed: threads that outlive the loop (workers, the upload
// server) may still reach the application handle while the process exits.
#include <webkit2/webkit2.h>

#include <atomic>
#include <string>
#include <vector>

#include "dropped_files.h"
#include "shell/host_core.h"
#include "shell/reload_pacing.h"

namespace shell {

struct OpenWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* web_view = nullptr;
  std::string page_address;    // the interface's page the window shows (window_page_address)
  ReloadPacing reload_pacing;  // of its web process's ends (web_process_end.h)
};

// The drag from another program over one of our views, and the files of its drop (see
// file_drop.h). WebKit asks for a drag's data while the pointer moves, before the drop.
struct FileDropWatch {
  GdkDragContext* drag = nullptr;    // held, so that a later drag never passes for it
  std::vector<std::string> offered;  // the local files that `drag` offers
  bool dropped = false;              // whether `drag` ended in a drop on the view
  FileDrop drop;                     // the last drop's files, waiting for the page
};

struct WindowHost {
  HostCore core;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* page_content = nullptr;
  std::vector<OpenWindow> windows;  // in creation order; closed ones are removed
  FileDropWatch file_drops;
  std::string file_input_accept;    // of the file input whose picker is asked for next (file_chooser.h)
  std::atomic<bool> ended = false;  // end_window_host ran (session_end.h); a fatal error may come on any thread
};

// The window that shows `web_view`; nullptr when it is none of ours.
const OpenWindow* window_of(const WindowHost& host, const WebKitWebView* web_view);
OpenWindow* window_of(WindowHost& host, const WebKitWebView* web_view);
const OpenWindow* window_labelled(const WindowHost& host, std::string_view label);

}  // namespace shell
