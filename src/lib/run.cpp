#include "lib/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/startup_context.h"

namespace quillmark {

namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<shell::Result<shell::StartupContext>> context;
};

void* build_context_job(void* argument) {
  pthread_setname_np(pthread_self(), "startup-context");
  static_cast<ContextJob*>(argument)->context = build_startup_context();
  return nullptr;
}

}  // namespace

void exit_startup_failure(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

shell::StartupContext startup_context_or_exit() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_bytes);
  ContextJob job;
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, build_context_job, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    exit_startup_failure(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  }
  pthread_join(thread, nullptr);
  if (!job.context || !job.context->ok()) {
    exit_startup_failure("failed to create the start-up context" +
                         (job.context ? ": " + job.context->error() : std::string()));
  }
  return std::move(*job.context).value();
}


}  // namespace quillmark
