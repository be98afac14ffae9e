/*
 * Runs posted tasks on the thread that created a hidden message-only window. Posting appends to a
 * locked queue and sends a wake message only when the queue was empty; the window then drains the
 * whole queue. pump_messages_until runs a nested loop until a condition holds and posts WM_QUIT
 * again, so the outer loop ends as well.
 */
#include "ui_thread.h"

#include <deque>
#include <mutex>

namespace shell {

namespace {

constexpr UINT run_tasks_message = WM_APP + 1;

// Tasks are queued here and a message only wakes the loop, so that their order does
// not depend on the message queue's.
struct TaskQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  HWND window = nullptr;
};

TaskQueue& queue() {
  static TaskQueue* instance = new TaskQueue{};  // never freed: workers may post while the process exits
  return *instance;
}

void run_queued_tasks() {
  auto& q = queue();
  while (true) {
    std::function<void()> task;
    {
      std::lock_guard lock(q.mutex);
      // The lock is released before each task runs, so a task may post more tasks, which run in
      // this same drain.
      if (q.tasks.empty()) return;
      task = std::move(q.tasks.front());
      q.tasks.pop_front();
    }
    task();
  }
}

LRESULT CALLBACK task_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_tasks_message) {
    run_queued_tasks();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND make_task_window() {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = task_window_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"quillmark.tasks";
  RegisterClassExW(&type);
  return CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance, nullptr);
}

}  // namespace

MainThread win32_main_thread() {
  // Must run before any post, since posting wakes this window.
  queue().window = make_task_window();
  auto post = [](std::function<void()> task) {
    auto& q = queue();
    bool wake;
    {
      std::lock_guard lock(q.mutex);
      // Only a post into an empty queue wakes the loop; later posts ride on the message that is
      // already pending.
      wake = q.tasks.empty();
      q.tasks.push_back(std::move(task));
    }
    if (wake) PostMessageW(q.window, run_tasks_message, 0, 0);
  };
  return MainThread{post, std::this_thread::get_id()};
}

bool pump_messages_until(const std::function<bool()>& done) {
  MSG message;
  while (!done()) {
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT was taken here; posting it again with its exit code lets the outer loop end too.
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    // -1 means GetMessageW itself failed.
    if (got == -1) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

}  // namespace shell
