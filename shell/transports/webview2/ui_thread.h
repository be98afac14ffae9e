#pragma once
// The thread of the Windows message loop as the shell's main thread: posting work to
// it and waiting, from another thread, for work done there.
#include <windows.h>

#include <functional>
#include <future>
#include <memory>

#include "shell/app.h"

namespace shell {

// Tasks posted from any thread run on the thread that called this, one at a time, in
// the order they were posted, from its message loop; a task posted from that thread
// itself runs later too.
MainThread win32_main_thread();

// Runs the thread's messages until `done` holds, or until WM_QUIT (which is posted
// again for the outer loop). Returns whether `done` held.
bool pump_messages_until(const std::function<bool()>& done);

// Runs `start` on the main thread and waits for the answer it hands to `done`, which
// may come later. Called on the main thread, it runs the message loop meanwhile.
template <class T>
T wait_on_main(const MainThread& main, std::function<void(std::function<void(T)> done)> start) {
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  auto deliver = [answer](T value) { answer->set_value(std::move(value)); };
  if (std::this_thread::get_id() == main.id) {
    start(deliver);
    pump_messages_until([&future] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return future.get();
  }
  main.post([start = std::move(start), deliver]() mutable { start(deliver); });
  return future.get();
}

}  // namespace shell
