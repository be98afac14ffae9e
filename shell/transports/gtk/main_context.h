#pragma once
// The GLib main context as the shell's main thread: posting work to it and waiting,
// from another thread, for work done there.
#include <glib.h>

#include <functional>
#include <future>
#include <memory>

#include "shell/app.h"

namespace shell {

// Tasks posted from any thread run on the default main context, one at a time, in the
// order they were posted; a task posted from the main thread itself runs later too.
MainThread glib_main_thread();

// Runs `start` on the main thread and waits for the answer it hands to `done`, which
// may come later (a dialog's response). Called on the main thread, it runs the loop
// until the answer is there.
template <class T>
T wait_on_main(const MainThread& main, std::function<void(std::function<void(T)> done)> start) {
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  auto deliver = [answer](T value) { answer->set_value(std::move(value)); };
  if (std::this_thread::get_id() == main.id) {
    start(deliver);
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      g_main_context_iteration(nullptr, TRUE);
    }
    return future.get();
  }
  main.post([start = std::move(start), deliver]() mutable { start(deliver); });
  return future.get();
}

}  // namespace shell
