#pragma once
// The Win32 window around a web view: its styles and placement from WindowSettings.
#include <windows.h>

#include <string_view>

#include "shell/config.h"
#include "shell/ipc.h"

namespace shell {

struct WindowFrameStyle {
  DWORD style = 0;
  DWORD extended = 0;
};

// The window class of every window of the program, by which a second start finds them.
std::wstring_view frame_class_name();

WindowFrameStyle frame_style_for(const WindowSettings& settings);

// Creates the (hidden) window, `settings.width` by `settings.height` device-independent
// pixels of content, placed by the system.
HWND create_frame_window(const WindowSettings& settings, WNDPROC procedure, void* owner);

// Shows the window as the settings ask (maximized, full screen, without taking the
// focus, ...), or leaves it hidden.
void show_frame_window(HWND window, const WindowSettings& settings);

// The window's icon from PNG bytes; bytes that do not decode leave the system's icon.
void set_frame_icon(HWND window, const Bytes& png);

}  // namespace shell
