#include "main_context.h"

namespace shell {

namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

MainThread glib_main_thread() {
  // An idle source at default priority: sources of one priority are dispatched in the
  // order they were added, so posted tasks keep their order. g_main_context_invoke
  // would run a task posted from the main thread at once, ahead of earlier ones.
  auto post = [](std::function<void()> task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)), free_posted);
  };
  return MainThread{post, std::this_thread::get_id()};
}

}  // namespace shell
