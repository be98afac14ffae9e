/*
 * Finds a top-level window of the frame class that belongs to another process, hands it the right
 * to take the foreground and sends it a registered message. The window answers through
 * come_forward with a fixed value, which the sender checks.
 */
#include "running_window.h"

#include "window_frame.h"

namespace shell {

namespace {

constexpr LRESULT came_forward = 0x71a1;
constexpr UINT answer_wait_ms = 5000;

struct Search {
  std::optional<DWORD> holder;
  HWND found = nullptr;
};

BOOL CALLBACK match_window(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  wchar_t type[64] = L"";
  if (GetClassNameW(window, type, 64) == 0 || std::wstring_view(type) != frame_class_name()) return TRUE;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (search->holder && process != *search->holder) return TRUE;
  // Windows of the current process are skipped, so a search without a holder finds only another
  // running instance.
  if (process == GetCurrentProcessId()) return TRUE;
  search->found = window;
  // Returning FALSE stops EnumWindows at the first match.
  return FALSE;
}

}  // namespace

UINT activation_message() {
  // The message is registered by name, so every process gets the same message number.
  static const UINT message = RegisterWindowMessageW(L"quillmark.window.come-forward");
  return message;
}

bool activate_running_window(std::optional<DWORD> holder) {
  Search search{holder};
  EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return false;
  DWORD process = 0;
  GetWindowThreadProcessId(search.found, &process);
  AllowSetForegroundWindow(process);
  DWORD_PTR answer = 0;
  // SMTO_ABORTIFHUNG gives up early on a hung window; otherwise it waits at most five seconds.
  LRESULT sent = SendMessageTimeoutW(search.found, activation_message(), 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                     answer_wait_ms, &answer);
  // A window that answers with any other value counts as not having come forward.
  return sent != 0 && answer == static_cast<DWORD_PTR>(came_forward);
}

LRESULT come_forward(HWND window) {
  ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window);
  return came_forward;
}

}  // namespace shell
