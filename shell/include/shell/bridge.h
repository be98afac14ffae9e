#pragma once
// Routes one call: host commands (names beginning with "plugin:") through the
// capability check to their module, every other name to the own-command handler.
#include <functional>

#include "shell/app.h"

namespace shell {

using ReplyFn = std::function<void(IpcReply)>;

// Called on the main thread. Own commands and main-thread module commands reply
// before this returns; worker commands reply later, back on the main thread.
void dispatch_call(const AppDefinition& definition, AppHandle& app, IpcRequest request, ReplyFn reply);

}  // namespace shell
