/*
 * Starts the window host from the built context and definition; a host failure ends the process
 * with status 101.
 */
#include "lib/app_definition.h"
#include "lib/run.h"
#include "shell/host.h"

namespace quillmark {

void run() {
  auto context = startup_context_or_exit();
  auto definition = build_app_definition(context);
  auto ran = shell::run_window_host(std::move(definition), std::move(context));
  if (!ran) exit_startup_failure(ran.error());
}

}  // namespace quillmark
