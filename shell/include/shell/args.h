#pragma once
// The one reader of command arguments; its failure texts are shared by every command.
#include <string>
#include <string_view>

#include "shell/ipc.h"
#include "shell/result.h"

namespace shell {

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason);

// The JSON reader's description of a value of the wrong type:
// "invalid type: <found>, expected <expected>". `found` follows the usual wording:
// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence", "map".
std::string invalid_type_text(const Json& found, std::string_view expected);

// Looks up `key` in the call's payload. Fails (with the wrapped text) for a raw-bytes
// payload or an absent key; otherwise gives the JSON value, which may be null.
Result<const Json*> read_arg(const IpcRequest& call, std::string_view key);

// A text argument: taken unchanged, the empty text included.
Result<std::string> read_string_arg(const IpcRequest& call, std::string_view key);

}  // namespace shell
