#include "shell/host_core.h"

#include <filesystem>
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
    // The lock comes before anything else is touched: a program that does not hold it
    // would empty the inbox of the one that does.
    const auto& data = host.app.folders->data;
    auto made = make_private_folder(data);
    std::error_code not_there;
    if (!made && !std::filesystem::is_directory(data, not_there)) {
      return fail("error while running application: " + lock_failure_text(data, made.error()));
    }
    auto lock = lock_data_folder(data);
    if (!lock) return fail("error while running application: " + lock_failure_text(data, lock.error()));
    if (*lock) {
      host.folders_in_use = std::move(**lock);
      return success();
    }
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
