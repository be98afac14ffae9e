#include "lib/run.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "lib/startup_context.h"
#include "shell/thread_with_stack.h"

namespace quillmark {

namespace {

// The start-up context is built off the main thread, so that the room it has does not
// depend on the system: a main thread's stack is what the system and the linker give
// it (1 MiB for a Windows executable, usually 8 MiB on Linux). 8 MiB gives every
// system the room of a usual Linux main thread.
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "startup-context";

}  // namespace

void exit_startup_failure(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

shell::StartupContext startup_context_or_exit() {
  std::optional<shell::Result<shell::StartupContext>> context;
  auto ran = shell::run_on_thread_with_stack(kContextThreadName, kContextStackBytes,
                                             [&context] { context = build_startup_context(); });
  if (!ran) exit_startup_failure("unable to create thread with 8MiB stack: " + ran.error());
  if (!context || !context->ok()) {
    exit_startup_failure("failed to create the start-up context" + (context ? ": " + context->error() : std::string()));
  }
  return std::move(*context).value();
}

}  // namespace quillmark
