/*
 * Routes each IPC call. A call that could not be read is answered with its error, names without
 * the plugin: prefix go to the app's own invoke_handler, and prefixed names pass the capability
 * check and are looked up as module|command. Work runs on the main thread or the worker pool,
 * always inside run_guarded so an exception becomes a failure reply, and replies from workers are
 * posted back to the main thread.
 */
#include "shell/bridge.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <string_view>

#include "shell/worker_pool.h"

namespace shell {

namespace {

constexpr std::string_view host_prefix = "plugin:";

std::string not_found_text(const std::string& command) { return fmt::format("Command {} not found", command); }

const ModuleCommandSpec* find_module_command(const AppDefinition& definition, std::string_view command) {
  // The caller has already checked the prefix: "plugin:fs|read" looks for "read" in the module
  // named "fs", and a name without a bar matches nothing.
  auto rest = command.substr(host_prefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return nullptr;
  auto module_name = rest.substr(0, bar);
  auto command_name = rest.substr(bar + 1);
  for (const auto& module : definition.modules) {
    if (module.name != module_name) continue;
    auto found = module.commands.find(command_name);
    if (found != module.commands.end()) return &found->second;
  }
  return nullptr;
}

// Commands may use libraries that throw; nothing of that crosses the bridge.
template <class Run>
IpcReply run_guarded(Run&& run) {
  try {
    return run();
  } catch (const std::exception& error) {
    return IpcReply::failure(error.what());
  } catch (...) {
    return IpcReply::failure("the command failed");
  }
}

// Runs `run` on a worker (in `lane` when it names one) and hands its reply to `reply` on
// the main thread; inline where the host has no workers.
void answer_off_main(AppHandle& app, std::string_view lane, std::function<IpcReply()> run, ReplyFn reply) {
  if (app.workers == nullptr) {
    reply(run_guarded(run));
    return;
  }
  // app is captured by reference, so it must outlive every queued task; the reply itself runs on
  // the main thread.
  auto task = [&app, run = std::move(run), reply = std::move(reply)]() mutable {
    auto answer = std::make_shared<IpcReply>(run_guarded(run));
    app.main.post([reply = std::move(reply), answer] { reply(std::move(*answer)); });
  };
  if (lane.empty()) {
    app.workers->submit(std::move(task));
  } else {
    app.workers->submit_in_lane(lane, std::move(task));
  }
}

void dispatch_own_command(const AppDefinition& definition, AppHandle& app, IpcRequest request, ReplyFn reply) {
  if (!definition.invoke_handler) {
    reply(IpcReply::failure(not_found_text(request.command)));
    return;
  }
  const std::string_view lane =
      definition.own_command_lane ? definition.own_command_lane(request.command) : std::string_view();
  // Shared so that copies of the std::function all use one request; definition and app are
  // captured by reference and must outlive the work.
  auto shared_request = std::make_shared<IpcRequest>(std::move(request));
  auto run = [&definition, &app, shared_request] {
    auto answer = definition.invoke_handler(app, *shared_request);
    // An empty answer from invoke_handler is reported as an unknown command.
    return answer ? std::move(*answer) : IpcReply::failure(not_found_text(shared_request->command));
  };
  answer_off_main(app, lane, std::move(run), std::move(reply));
}

}  // namespace

void dispatch_call(const AppDefinition& definition, AppHandle& app, IpcRequest request, ReplyFn reply) {
  if (!request.unreadable.empty()) {
    reply(IpcReply::failure(request.unreadable));
    return;
  }
  if (request.command.rfind(host_prefix, 0) != 0) {
    dispatch_own_command(definition, app, std::move(request), std::move(reply));
    return;
  }

  // Stays empty when the definition has no capability check, so modules then get no allow or deny
  // patterns.
  CommandScope scope;
  // The check runs before the lookup, so an unknown command the check refuses gets the check's
  // error, not "not found".
  if (definition.capability_check) {
    auto allowed = definition.capability_check(app, request);
    if (!allowed) {
      reply(IpcReply::failure(allowed.error()));
      return;
    }
    scope = std::move(*allowed);
  }

  const ModuleCommandSpec* spec = find_module_command(definition, request.command);
  if (spec == nullptr) {
    reply(IpcReply::failure(not_found_text(request.command)));
    return;
  }
  // Main-thread commands run at once and borrow request and scope directly.
  if (spec->where == RunOn::main) {
    reply(run_guarded([&] { return spec->run(ModuleCall{app, request, scope}); }));
    return;
  }
  auto shared_request = std::make_shared<IpcRequest>(std::move(request));
  auto shared_scope = std::make_shared<CommandScope>(std::move(scope));
  auto run = [spec, &app, shared_request, shared_scope] {
    return spec->run(ModuleCall{app, *shared_request, *shared_scope});
  };
  answer_off_main(app, {}, std::move(run), std::move(reply));
}

}  // namespace shell
