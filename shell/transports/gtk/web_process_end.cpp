#include "web_process_end.h"

#include <cstdio>

namespace shell {

namespace {

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed or was killed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended by this program";
  }
  return "ended for an unknown reason";
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& host = *static_cast<WindowHost*>(data);
  const OpenWindow* open = window_of(host, view);
  if (open == nullptr) return;
  // Only code in this process can end a web process through the API: it was meant, and
  // whoever ended it decides what the view shows next.
  bool reload = reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
  std::fprintf(stderr, "%s: the web process of the window \"%s\" %s%s\n", host.core.context.config.product_name.c_str(),
               open->label.c_str(), reason_text(reason), reload ? "; loading the interface again" : "");
  std::fflush(stderr);
  // The window's own page, not the address the view last showed: a crash may have left
  // the view on an error page or somewhere within the interface that cannot start by itself.
  if (reload) webkit_web_view_load_uri(view, open->page_address.c_str());
}

}  // namespace

// Only an ended process reloads the page. A page that is only slow (the view reports its
// web process unresponsive) is left to finish: reloading would throw away what it was doing.
void reload_after_web_process_ends(WindowHost& host, WebKitWebView* view) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &host);
}

}  // namespace shell
