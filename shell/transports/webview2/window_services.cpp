#include "window_services.h"

#include <shellapi.h>

#include <cstdio>

#include "hresult_text.h"
#include "save_dialog.h"
#include "ui_thread.h"
#include "wide_text.h"

namespace shell {

namespace {

Status set_window_title(const WindowHost& host, const std::string& label, const std::string& title) {
  const OpenWindow* window = window_labelled(host, label);
  if (window == nullptr) return fail("window not found: " + label);
  if (!SetWindowTextW(window->window, to_wide(title).c_str())) return fail(win32_error_text(GetLastError()));
  return success();
}

Status open_with_default_handler(const std::string& url) {
  auto result =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecute answers a value above 32 on success and sets the last error otherwise.
  if (result > 32) return success();
  return fail("cannot open " + url + ": " + win32_error_text(GetLastError()));
}

}  // namespace

void install_window_services(WindowHost& host) {
  const MainThread& main = host.core.app.main;
  host.core.app.window.set_title = [&host, &main](const std::string& label, const std::string& title) {
    return wait_on_main<Status>(
        main, [&host, label, title](std::function<void(Status)> done) { done(set_window_title(host, label, title)); });
  };
  // The call is answered before the address opens: ShellExecute may start a browser or
  // show the shell's own dialog, and the runtime allows neither a nested message loop
  // nor modal UI inside the request handler that the call arrives in. A failure to open
  // comes too late for the reply and goes to standard error.
  host.core.app.window.open_url = [&main](const std::string& url) -> Status {
    main.post([url] {
      auto opened = open_with_default_handler(url);
      if (!opened) std::fprintf(stderr, "%s\n", opened.error().c_str());
    });
    return success();
  };
  host.core.app.window.save_dialog = [&host, &main](const Json& options) {
    return wait_on_main<SaveAnswer>(main, [&host, options](std::function<void(SaveAnswer)> done) {
      HWND parent = host.windows.empty() ? nullptr : host.windows.front().window;
      done(show_save_dialog(parent, options));
    });
  };
}

}  // namespace shell
