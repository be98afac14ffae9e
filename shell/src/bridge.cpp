#include "shell/bridge.h"

#include <fmt/format.h>

#include <exception>
#include <memory>

#include "shell/worker_pool.h"

namespace shell {

namespace {

constexpr std::string_view host_prefix = "plugin:";

std::string not_found_text(const std::string& command) { return fmt::format("Command {} not found", command); }

const ModuleCommandSpec* find_module_command(const AppDefinition& definition, std::string_view command) {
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

// Module commands may use libraries that throw; nothing of that crosses the bridge.
IpcReply run_guarded(const ModuleCommandSpec& spec, const ModuleCall& call) {
  try {
    return spec.run(call);
  } catch (const std::exception& error) {
    return IpcReply::failure(error.what());
  } catch (...) {
    return IpcReply::failure("the command failed");
  }
}

}  // namespace

void dispatch_call(const AppDefinition& definition, AppHandle& app, IpcRequest request, ReplyFn reply) {
  if (!request.unreadable.empty()) {
    reply(IpcReply::failure(request.unreadable));
    return;
  }
  if (request.command.rfind(host_prefix, 0) != 0) {
    std::optional<IpcReply> answer;
    if (definition.invoke_handler) answer = definition.invoke_handler(app, request);
    reply(answer ? std::move(*answer) : IpcReply::failure(not_found_text(request.command)));
    return;
  }

  CommandScope scope;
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
  if (spec->where == RunOn::main || app.workers == nullptr) {
    reply(run_guarded(*spec, ModuleCall{app, request, scope}));
    return;
  }
  auto shared_request = std::make_shared<IpcRequest>(std::move(request));
  auto shared_scope = std::make_shared<CommandScope>(std::move(scope));
  app.workers->submit([spec, &app, shared_request, shared_scope, reply = std::move(reply)]() mutable {
    auto answer = std::make_shared<IpcReply>(run_guarded(*spec, ModuleCall{app, *shared_request, *shared_scope}));
    app.main.post([reply = std::move(reply), answer] { reply(std::move(*answer)); });
  });
}

}  // namespace shell
