/*
 * Runs a job on a new named thread with a chosen stack size and blocks until the job ends.
 */
#include "shell/thread_with_stack.h"

#include <pthread.h>

#include <cstring>

namespace shell {

namespace {

struct ThreadJob {
  const char* name;
  const std::function<void()>* job;
};

void* run_job(void* argument) {
  const auto& job = *static_cast<ThreadJob*>(argument);
  pthread_setname_np(pthread_self(), job.name);
  (*job.job)();
  return nullptr;
}

}  // namespace

Status run_on_thread_with_stack(const char* name, std::size_t stack_bytes, const std::function<void()>& job) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stack_bytes);
  // The job record lives on the caller's stack, which is valid because the thread is joined before
  // this function returns.
  ThreadJob thread_job{name, &job};
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, run_job, &thread_job);
  pthread_attr_destroy(&attributes);
  // pthread functions return the error number instead of setting errno, so it goes straight to
  // strerror.
  if (error != 0) return fail(std::strerror(error));
  pthread_join(thread, nullptr);
  return success();
}

}  // namespace shell
