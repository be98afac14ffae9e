// Work handed to the UI thread through a hidden message window: completions posted
// (they run from the window's message loop, never inside the call that started them)
// and the control server's requests sent (the server thread waits for them).
#include "standin.h"

namespace standin {

namespace {

constexpr UINT posted_work = WM_APP + 0x5a1;
constexpr UINT sent_work = WM_APP + 0x5a2;

HWND hand_over_window = nullptr;
DWORD ui_thread = 0;

LRESULT CALLBACK hand_over_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == posted_work) {
    auto* work = reinterpret_cast<std::function<void()>*>(lparam);
    (*work)();
    delete work;
    return 0;
  }
  if (message == sent_work) {
    (*reinterpret_cast<const std::function<void()>*>(lparam))();
    return 1;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void start_ui_hand_over() {
  if (hand_over_window != nullptr) return;
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = hand_over_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"quillmark.standin";
  RegisterClassExW(&type);
  hand_over_window =
      CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
  ui_thread = GetCurrentThreadId();
}

DWORD ui_thread_id() { return ui_thread; }

void post_to_ui(std::function<void()> work) {
  auto* posted = new std::function<void()>(std::move(work));
  if (!PostMessageW(hand_over_window, posted_work, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

bool run_on_ui(const std::function<void()>& work) {
  if (hand_over_window == nullptr) return false;
  // No timeout: the work refers to the caller's stack, which must outlive it.
  return SendMessageW(hand_over_window, sent_work, 0, reinterpret_cast<LPARAM>(&work)) == 1;
}

}  // namespace standin
