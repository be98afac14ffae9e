#include "web_process_end.h"

#include <chrono>

#include "host_say.h"
#include "page_origin.h"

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

// A load waiting for its time. The window is named by its label: it may close meanwhile.
struct PendingLoad {
  WindowHost* host;
  std::string label;
  bool failure_page;
};

gboolean run_pending_load(gpointer data) {
  const auto& pending = *static_cast<PendingLoad*>(data);
  const OpenWindow* open = window_labelled(*pending.host, pending.label);
  if (open == nullptr) return G_SOURCE_REMOVE;
  if (pending.failure_page) {
    // With the interface's origin as its base, the page's link leads to the window's own
    // page, which the navigation policy lets through.
    std::string page = web_process_failure_page(pending.host->core.context.config.product_name, open->page_address);
    std::string base = std::string(interface_origin) + "/";
    webkit_web_view_load_html(open->web_view, page.c_str(), base.c_str());
  } else {
    // The window's own page, not the address the view last showed: a crash may have left
    // the view on an error page or somewhere within the interface that cannot start by itself.
    webkit_web_view_load_uri(open->web_view, open->page_address.c_str());
  }
  return G_SOURCE_REMOVE;
}

void delete_pending_load(gpointer data) { delete static_cast<PendingLoad*>(data); }

// Never from within the signal: a load started while the view is still taking in its web
// process's end starts a web process that the engine kills at once, and the program with it.
void load_later(WindowHost& host, const OpenWindow& open, std::chrono::milliseconds delay, bool failure_page) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_pending_load,
                     new PendingLoad{&host, open.label, failure_page}, delete_pending_load);
}

std::string seconds_text(std::chrono::milliseconds delay) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(delay).count()) + " s";
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& host = *static_cast<WindowHost*>(data);
  OpenWindow* open = window_of(host, view);
  if (open == nullptr) return;
  std::string ended = std::string("the web process of the window \"") + open->label + "\" " + reason_text(reason);
  // Only code in this process can end a web process through the API: it was meant, and
  // whoever ended it decides what the view shows next.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    say(host.core, ended);
    return;
  }
  ReloadStep step = next_reload_step(open->reload_pacing, ReloadClock::now());
  switch (step.kind) {
    case ReloadStep::Kind::reload:
      say(host.core,
          ended + "; loading the interface again" + (step.delay.count() > 0 ? " in " + seconds_text(step.delay) : ""));
      load_later(host, *open, step.delay, false);
      break;
    case ReloadStep::Kind::show_failure_page:
      say(host.core, ended + "; it ended " + std::to_string(kMaxReloadsInSpell + 1) +
                         " times within a minute: no more reloads, the window says how to load the interface again");
      load_later(host, *open, {}, true);
      break;
    case ReloadStep::Kind::nothing:
      say(host.core, ended + "; the window is left as it is until the interface is asked for again");
      break;
  }
}

// Said only: a page that is busy for long (a big batch being read) answers again once done.
void on_responsiveness_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto& host = *static_cast<WindowHost*>(data);
  const OpenWindow* open = window_of(host, view);
  if (open == nullptr) return;
  bool answers = webkit_web_view_get_is_web_process_responsive(view);
  say(host.core, "the web process of the window \"" + open->label + "\" " +
                     (answers ? "answers again" : "does not answer for now; left to finish its work"));
}

}  // namespace

// Only an ended process reloads the page. A page that is only slow (the view reports its
// web process unresponsive) is left to finish: reloading would throw away what it was doing.
void reload_after_web_process_ends(WindowHost& host, WebKitWebView* view) {
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &host);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness_changed), &host);
}

void note_page_asked_for(WindowHost& host, WebKitWebView* view) {
  OpenWindow* open = window_of(host, view);
  if (open == nullptr || !open->reload_pacing.gave_up) return;
  restart_reload_pacing(open->reload_pacing);
  say(host.core, "loading the interface of the window \"" + open->label + "\" again, as asked");
}

}  // namespace shell
