#include "shell/host_core.h"

#include <cstdio>
#include <thread>

namespace shell {

namespace {

// Worker threads at the least, more on a machine with more cores: a command that waits
// (a save dialog, a busy database) must not hold up the others.
constexpr unsigned kMinWorkerThreads = 4;

}  // namespace

Status init_host(HostCore& host, MainThread main) {
  host.app.context = &host.context;
  host.app.main = std::move(main);
  host.app.folders = app_folders(host.context.config.identifier);
  if (host.app.folders) {
    // Best effort: a folder that cannot be made here fails where it is first needed,
    // with that step's own text.
    (void)make_private_folder(host.app.folders->data);
    auto lock = lock_data_folder(host.app.folders->data);
    if (lock && *lock) {
      host.folders_in_use = std::move(**lock);
      return success();
    }
    // A lock file that cannot be made means a data folder that cannot be written: the
    // setup step fails on it with its own text.
    if (!lock) std::fprintf(stderr, "cannot lock the data folder: %s\n", lock.error().c_str());
    (void)make_private_folder(host.app.folders->config);
  }
  host.workers = std::make_unique<WorkerPool>(std::max(kMinWorkerThreads, std::thread::hardware_concurrency()));
  host.app.workers = host.workers.get();
  for (auto& module : host.definition.modules) {
    if (!module.init) continue;
    auto started = module.init(host.app);
    if (!started) return fail("error while running application: module " + module.name + ": " + started.error());
  }
  return success();
}

Status run_setup(HostCore& host) {
  if (!host.definition.setup) return success();
  auto done = host.definition.setup(host.app);
  if (!done) return fail("Failed to setup app: error encountered during setup hook: " + done.error());
  return success();
}

void end_host(HostCore& host) {
  auto& modules = host.definition.modules;
  for (auto module = modules.rbegin(); module != modules.rend(); ++module) {
    if (module->end) module->end(host.app);
  }
}

std::string page_scripts(const HostCore& host) {
  std::string scripts;
  for (const auto& module : host.definition.modules) {
    if (module.page_script.empty()) continue;
    scripts += module.page_script;
    scripts += "\n";
  }
  return scripts;
}

}  // namespace shell
