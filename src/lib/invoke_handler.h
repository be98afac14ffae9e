#pragma once
#include <optional>
#include <string_view>

#include "shell/app.h"

namespace quillmark {

// The dispatcher of the seven own commands: a reply when the name is one of them,
// nothing otherwise (the bridge then answers "Command {} not found").
std::optional<shell::IpcReply> invoke_handler(shell::AppHandle& app, const shell::IpcRequest& call);

// The lane each own command runs in off the main thread: the five phone commands share one,
// so that they run one at a time in arrival order; the export and the device id run beside
// them and beside each other.
std::string_view own_command_lane(std::string_view name);

}  // namespace quillmark
