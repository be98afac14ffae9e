// The window `main` as the application's configuration describes it, without its web
// view (which needs the WebView2 runtime): the frame that the window transport makes.
// Prints what the window became, then runs until the window is closed.
#include <windows.h>

#include <cstdio>
#include <string>

#include "shell/config.h"
#include "shell/embedded_files.h"
#include "wide_text.h"
#include "window_frame.h"

// The table and its count are defined elsewhere and linked in; `find_embedded` searches these
// `config_files_count` entries by path.
extern const shell::EmbeddedFile config_files_table[];
extern const std::size_t config_files_count;

namespace {

// Only WM_DESTROY is handled here. Posting the quit message makes `GetMessageW` in `main` return
// 0, so the program ends once the window is closed. Every other message gets default handling.
LRESULT CALLBACK frame_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Returns the first window whose label is exactly "main", or null when there is none. The pointer
// points into `config.windows`, so it stays valid only while `config` lives.
const shell::WindowSettings* main_window(const shell::AppConfiguration& config) {
  for (const auto& settings : config.windows) {
    if (settings.label == "main") return &settings;
  }
  return nullptr;
}

}  // namespace

int main() {
  // This is set before the frame is created, so the client size printed below is in the monitor's
  // physical pixels.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  const auto* file = shell::find_embedded({config_files_table, config_files_count}, "/config/app.json");
  if (file == nullptr) return 2;
  // The embedded bytes are copied into a string of exactly `file->size` bytes, so they need no
  // terminating zero.
  auto config = shell::parse_app_configuration(std::string(reinterpret_cast<const char*>(file->data), file->size));
  // Exit status 2 covers a missing file, a configuration that fails to parse, or one without a
  // "main" window.
  if (!config || main_window(*config) == nullptr) return 2;
  const shell::WindowSettings& settings = *main_window(*config);

  HWND window = shell::create_frame_window(settings, frame_procedure, nullptr);
  // Exit status 3 means the frame itself could not be created.
  if (window == nullptr) return 3;
  shell::show_frame_window(window, settings);

  RECT client;
  GetClientRect(window, &client);
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  LONG style = GetWindowLongW(window, GWL_STYLE);
  // One line per property. "resizable" comes from the WS_THICKFRAME style bit.
  std::printf("client %ldx%ld\ntitle %s\nresizable %d\nmaximized %d\nvisible %d\n", client.right - client.left,
              client.bottom - client.top, shell::to_utf8(title).c_str(), (style & WS_THICKFRAME) != 0,
              IsZoomed(window) != 0, IsWindowVisible(window) != 0);
  // Flushed so that whoever reads the output sees these lines while the process is still waiting
  // in the loop below.
  std::fflush(stdout);

  MSG message;
  // `GetMessageW` returns 0 for WM_QUIT and -1 on failure, and both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
