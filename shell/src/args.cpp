/*
 * Reads named arguments out of an IPC call's JSON payload and phrases argument errors. read_arg
 * finds the value and read_string_arg adds a type check; both wrap every failure in
 * invalid_args_text, so each message names the command and the key.
 */
#include "shell/args.h"

#include <fmt/format.h>

namespace shell {

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

namespace {

// Names a JSON value's kind for an error text, quoting scalars: a string prints with its JSON
// quotes, as string "abc", while arrays and objects are named without content.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string:
      return fmt::format("string {}", value.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace

std::string invalid_type_text(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

Result<const Json*> read_arg(const IpcRequest& call, std::string_view key) {
  // A bytes payload has no keys, so every keyed read of it fails.
  if (call.raw) {
    return fail(invalid_args_text(
        call.command, key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", call.command,
                    key)));
  }
  // A payload that is not an object is reported as a missing key.
  if (call.json.is_object()) {
    auto found = call.json.find(key);
    // The pointer refers into call.json and stays valid only while the call does.
    if (found != call.json.end()) return &*found;
  }
  return fail(invalid_args_text(call.command, key, fmt::format("command {} missing required key {}", call.command, key)));
}

Result<std::string> read_string_arg(const IpcRequest& call, std::string_view key) {
  auto value = read_arg(call, key);
  if (!value) return value.failure();
  if (!(*value)->is_string()) return fail(invalid_args_text(call.command, key, invalid_type_text(**value, "a string")));
  return (*value)->get<std::string>();
}

}  // namespace shell
