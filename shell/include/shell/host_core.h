#pragma once
// The start-up that every transport shares: folders, modules, setup step.
#include <memory>
#include <optional>

#include "shell/app.h"
#include "shell/instance_lock.h"
#include "shell/worker_pool.h"

namespace shell {

struct HostCore {
  AppDefinition definition;
  StartupContext context;
  AppHandle app;
  std::unique_ptr<WorkerPool> workers;
  // Set when another running program holds the data folder: then nothing was started,
  // and the transport hands over to that program or ends.
  std::optional<FolderInUse> folders_in_use;
};

// Resolves the folders, takes the data folder's lock and initialises the modules in
// registration order. When another program holds the folder, it sets
// `folders_in_use` and returns at once; when the lock cannot be taken at all (a data
// folder that cannot be made, a lock file that cannot be opened or is not the user's
// plain file), it fails. Either way no module, store, database or inbox is touched.
Status init_host(HostCore& host, MainThread main);

// The setup step, once, on the main thread after the windows exist.
Status run_setup(HostCore& host);

// The end of the program, after the event loop: every module's end, in the reverse of
// registration order (the databases are closed, so their files are whole by themselves).
void end_host(HostCore& host);

// Every module's page script, in registration order.
std::string page_scripts(const HostCore& host);

}  // namespace shell
