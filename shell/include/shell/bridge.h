#pragma once
// Routes one call: host commands (names beginning with "plugin:") through the
// capability check to their module, every other name to the own-command handler.
#include <functional>

#include "shell/app.h"

namespace shell {

using ReplyFn = std::function<void(IpcReply)>;

// Called on the main thread. Main-thread module commands and refusals reply before this
// returns; worker commands and own commands run on the worker pool (own commands of one
// lane in arrival order) and reply later, back on the main thread. A host without a
// worker pool runs every command before this returns.
void dispatch_call(const AppDefinition& definition, AppHandle& app, IpcRequest request, ReplyFn reply);

}  // namespace shell
