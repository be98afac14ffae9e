#include "session_end.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <unistd.h>

#include <csignal>

#include "host_say.h"

namespace shell {

namespace {

// Neither an X I/O error handler nor the log's writer gets data of its own.
WindowHost* ending_host = nullptr;

struct EndingSignal {
  WindowHost* host;
  const char* name;
};

gboolean on_end_signal(gpointer data) {
  const auto& ending = *static_cast<EndingSignal*>(data);
  say(ending.host->core, std::string("ending on ") + ending.name);
  gtk_main_quit();
  return G_SOURCE_CONTINUE;
}

// The X connection is gone: nothing more can be drawn or asked of the display, and Xlib
// ends the process once this handler returns, so the end runs here.
int on_x_connection_lost(Display*) {
  say(ending_host->core, "the display went away; ending");
  end_window_host(*ending_host);
  _exit(1);
}

// The engine gives up on its own with a fatal error (one is a web process that died before
// it could say it started): the process aborts after this, so the end runs first.
GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  GLogWriterOutput written = g_log_writer_default(level, fields, count, data);
  if ((level & G_LOG_LEVEL_ERROR) != 0 && ending_host != nullptr) end_window_host(*ending_host);
  return written;
}

}  // namespace

void end_window_host(WindowHost& host) {
  if (host.ended.exchange(true)) return;
  end_host(host.core);
}

void end_with_the_session(WindowHost& host) {
  for (auto [number, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
    g_unix_signal_add(number, on_end_signal, new EndingSignal{&host, name});
  }
  ending_host = &host;
  g_log_set_writer_func(write_log, nullptr, nullptr);
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(on_x_connection_lost);
}

}  // namespace shell
