#pragma once
// The start-up that every transport shares: folders, modules, setup step.
#include <memory>

#include "shell/app.h"
#include "shell/worker_pool.h"

namespace shell {

struct HostCore {
  AppDefinition definition;
  StartupContext context;
  AppHandle app;
  std::unique_ptr<WorkerPool> workers;
};

// Resolves the folders and initialises the modules in registration order.
Status init_host(HostCore& host, MainThread main);

// The setup step, once, on the main thread after the windows exist.
Status run_setup(HostCore& host);

// Every module's page script, in registration order.
std::string page_scripts(const HostCore& host);

}  // namespace shell
