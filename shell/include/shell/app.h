#pragma once
// What an application gives the shell (modules, own-command handler, setup step,
// start-up context) and what the shell gives every command (the application handle).
#include <any>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <vector>

#include "shell/config.h"
#include "shell/embedded_files.h"
#include "shell/folders.h"
#include "shell/ipc.h"
#include "shell/result.h"

namespace shell {

class WorkerPool;

// Built once before the event loop starts; read-only afterwards.
struct StartupContext {
  AppConfiguration config;
  Json capabilities;  // the capability table as its data file holds it
  EmbeddedFiles interface_files;
  Bytes window_icon_png;
};

// Services that only a window offers. The window transport fills them from the
// real window; the loopback host records or scripts them.
struct WindowServices {
  std::function<Status(const std::string& label, const std::string& title)> set_title;
  // Asks where to save; nothing when the user cancels. Runs off the main thread.
  std::function<Result<std::optional<std::string>>(const Json& options)> save_dialog;
  std::function<Status(const std::string& url)> open_url;
};

// State that the application registers once and its commands look up by type.
class ManagedState {
 public:
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    states_[std::type_index(typeid(T))] = std::move(state);
  }
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto found = states_.find(std::type_index(typeid(T)));
    if (found == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::any> states_;
};

// Posts work to the main thread, the thread of the event loop, the window and the web view,
// where every call arrives and every reply is delivered.
struct MainThread {
  std::function<void(std::function<void()>)> post;
  std::thread::id id;
};

struct AppHandle {
  const StartupContext* context = nullptr;
  // The per-user folders; a failure when they cannot be known (no home folder).
  Result<AppFolders> folders = fail("folders not resolved");
  ManagedState state;
  WindowServices window;
  MainThread main;
  WorkerPool* workers = nullptr;
  // The origins of the pages that the host serves itself; the transport sets them.
  std::vector<std::string> local_origins;
};

// The allowed paths (or addresses) that the capability check hands a module command.
struct CommandScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct ModuleCall {
  AppHandle& app;
  const IpcRequest& request;
  const CommandScope& scope;
};

using ModuleCommand = std::function<IpcReply(const ModuleCall&)>;

enum class RunOn { worker, main };

struct ModuleCommandSpec {
  ModuleCommand run;
  RunOn where = RunOn::worker;
};

struct Module {
  std::string name;  // "sql" serves "plugin:sql|..."
  std::map<std::string, ModuleCommandSpec, std::less<>> commands;
  std::string page_script;  // runs in every page before its own scripts
  std::function<Status(AppHandle&)> init;
  // Runs once when the program ends normally, after the event loop, on the main thread.
  std::function<void(AppHandle&)> end;
};

// Own commands: a reply when the name is known, nothing otherwise. The bridge calls it on a
// worker, off the main thread (inline where the host has no workers).
using InvokeHandler = std::function<std::optional<IpcReply>(AppHandle&, const IpcRequest&)>;
// The lane of an own command: calls that name one lane run one at a time in arrival order
// (commands that change one shared state); the empty name lets a call run beside any other.
using OwnCommandLane = std::function<std::string_view(std::string_view command)>;
using SetupHook = std::function<Status(AppHandle&)>;
// Which scopes a host command may use, or its refusal text.
using CapabilityCheck = std::function<Result<CommandScope>(const AppHandle&, const IpcRequest&)>;

struct AppDefinition {
  std::vector<Module> modules;  // in registration order
  InvokeHandler invoke_handler;
  OwnCommandLane own_command_lane;  // empty: every own command runs beside the others
  SetupHook setup;
  CapabilityCheck capability_check;  // empty: every registered command is admitted
};

}  // namespace shell
