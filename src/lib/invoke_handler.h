#pragma once
#include <optional>

#include "shell/app.h"

namespace quillmark {

// The dispatcher of the seven own commands: a reply when the name is one of them,
// nothing otherwise (the bridge then answers "Command {} not found").
std::optional<shell::IpcReply> invoke_handler(shell::AppHandle& app, const shell::IpcRequest& call);

}  // namespace quillmark
