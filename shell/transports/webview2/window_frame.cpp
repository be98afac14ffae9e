#include "window_frame.h"

#include "frame_size.h"
#include "wide_text.h"

namespace shell {

namespace {

constexpr wchar_t frame_class[] = L"quillmark.window";

void register_frame_class(WNDPROC procedure) {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.style = CS_HREDRAW | CS_VREDRAW;
  type.lpfnWndProc = procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  type.lpszClassName = frame_class;
  registered = RegisterClassExW(&type) != 0;
}

// The window is made first and sized afterwards: only then does the system know the
// monitor it opens on, and with it the DPI its size is in.
void size_for_its_monitor(HWND window, const WindowSettings& settings, const WindowFrameStyle& frame) {
  UINT dpi = GetDpiForWindow(window);
  PixelSize client = physical_size({settings.width, settings.height}, dpi);
  RECT bounds{0, 0, client.width, client.height};
  AdjustWindowRectExForDpi(&bounds, frame.style, FALSE, frame.extended, dpi == 0 ? 96 : dpi);
  SetWindowPos(window, nullptr, 0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

std::wstring_view frame_class_name() { return frame_class; }

WindowFrameStyle frame_style_for(const WindowSettings& settings) {
  WindowFrameStyle frame;
  if (settings.decorations && !settings.fullscreen) {
    frame.style = WS_OVERLAPPEDWINDOW;
    if (!settings.resizable) frame.style &= ~static_cast<DWORD>(WS_THICKFRAME);
    if (!settings.maximizable || !settings.resizable) frame.style &= ~static_cast<DWORD>(WS_MAXIMIZEBOX);
    if (!settings.minimizable) frame.style &= ~static_cast<DWORD>(WS_MINIMIZEBOX);
  } else {
    frame.style = WS_POPUP;
    if (settings.minimizable) frame.style |= WS_MINIMIZEBOX;
  }
  frame.style |= WS_CLIPCHILDREN;
  if (settings.always_on_top) frame.extended |= WS_EX_TOPMOST;
  // A tool window has no taskbar button; an app window always has one.
  frame.extended |= settings.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  if (!settings.focus) frame.extended |= WS_EX_NOACTIVATE;
  // Left to the system: a framed window always has its shadow, and Win32 has no call
  // that shows a window on every virtual desktop.
  return frame;
}

HWND create_frame_window(const WindowSettings& settings, WNDPROC procedure, void* owner) {
  register_frame_class(procedure);
  WindowFrameStyle frame = frame_style_for(settings);
  HWND window = CreateWindowExW(frame.extended, frame_class, to_wide(settings.title).c_str(), frame.style,
                                CW_USEDEFAULT, CW_USEDEFAULT, settings.width, settings.height, nullptr, nullptr,
                                GetModuleHandleW(nullptr), owner);
  if (window == nullptr) return nullptr;
  size_for_its_monitor(window, settings, frame);
  if (!settings.closable) EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  // Hidden from screen capture, on systems that can (Windows 10 2004 and later).
  if (settings.content_protected) SetWindowDisplayAffinity(window, 0x00000011 /* WDA_EXCLUDEFROMCAPTURE */);
  return window;
}

void show_frame_window(HWND window, const WindowSettings& settings) {
  if (!settings.visible) return;
  if (settings.fullscreen) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
      const RECT& area = monitor.rcMonitor;
      SetWindowPos(window, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
  }
  int command = settings.maximized ? SW_SHOWMAXIMIZED : (settings.focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
  ShowWindow(window, command);
  if (settings.always_on_bottom) {
    SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  UpdateWindow(window);
  if (settings.focus) SetForegroundWindow(window);
}

void set_frame_icon(HWND window, const Bytes& png) {
  if (png.empty()) return;
  // Icon resources may hold PNG data; the same call reads plain PNG bytes.
  HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(png.data()), static_cast<DWORD>(png.size()), TRUE, 0x00030000,
                                        0, 0, LR_DEFAULTCOLOR);
  if (icon == nullptr) return;
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

}  // namespace shell
