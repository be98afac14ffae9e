#pragma once
// A thread with a stack of a chosen size, for work that must not depend on how large
// the main thread's stack happens to be (platform/<os>/thread_with_stack.cpp).
#include <cstddef>
#include <functional>

#include "shell/result.h"

namespace shell {

// Runs `job` on a new thread named `name` with a stack of `stack_bytes` and waits for
// it to end. When the thread cannot be started nothing runs, and the failure is the
// system's own text for the reason.
Status run_on_thread_with_stack(const char* name, std::size_t stack_bytes, const std::function<void()>& job);

}  // namespace shell
