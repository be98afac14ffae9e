/*
 * Fills the application's window hooks: the title, opening a URL and the save dialog. Each hook
 * runs its GTK work on the main thread through wait_on_main and returns the result that the work
 * hands to done.
 */
#include "window_services.h"

#include "main_context.h"
#include "save_dialog.h"

namespace shell {

namespace {

// Fails with the label when no open window carries it, for instance a window already closed.
Status set_window_title(const WindowHost& host, const std::string& label, const std::string& title) {
  const OpenWindow* window = window_labelled(host, label);
  if (window == nullptr) return fail("window not found: " + label);
  gtk_window_set_title(window->window, title.c_str());
  return success();
}

// Passes on the launch error's message, or a text naming the url when there is none.
Status open_with_default_handler(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return success();
  std::string text = error != nullptr ? error->message : "cannot open " + url;
  g_clear_error(&error);
  return fail(text);
}

}  // namespace

void install_window_services(WindowHost& host) {
  const MainThread& main = host.core.app.main;
  // host and main are captured by reference because WindowHost is never freed; label and title are
  // copied into the task.
  host.core.app.window.set_title = [&host, &main](const std::string& label, const std::string& title) {
    return wait_on_main<Status>(
        main, [&host, label, title](std::function<void(Status)> done) { done(set_window_title(host, label, title)); });
  };
  host.core.app.window.open_url = [&main](const std::string& url) {
    return wait_on_main<Status>(main,
                                [url](std::function<void(Status)> done) { done(open_with_default_handler(url)); });
  };
  host.core.app.window.save_dialog = [&host, &main](const Json& options) {
    return wait_on_main<SaveAnswer>(main, [&host, options](std::function<void(SaveAnswer)> done) {
      // The dialog's parent is the earliest created window still open, or none once every window
      // is closed.
      GtkWindow* parent = host.windows.empty() ? nullptr : host.windows.front().window;
      show_save_dialog(parent, options, std::move(done));
    });
  };
}

}  // namespace shell
