/*
 * Shared readers that turn a module call's arguments into typed values, or into failures worded
 * with the shared texts. Base-folder codes become folders, optional arguments and options objects
 * come back empty when absent or null, and option fields are type-checked with the options
 * argument named in the failure.
 */
#include "module_args.h"

#include <fmt/format.h>

namespace shell::modules {

Result<std::filesystem::path> data_folder(const AppHandle& app) {
  // app.folders holds either the folders or the reason they are unknown; that reason is passed on
  // unchanged.
  if (!app.folders) return fail(app.folders.error());
  return app.folders->data;
}

Result<std::filesystem::path> base_folder(const AppHandle& app, std::int64_t code) {
  // Only the data folder code is known; any other, e.g. 3, fails as "unknown base directory 3".
  if (code == kDataFolderCode) return data_folder(app);
  return fail(fmt::format("unknown base directory {}", code));
}

Result<const Json*> read_optional_arg(const IpcRequest& call, std::string_view key) {
  // Only a JSON object body is looked up directly; a raw body or a body of another JSON type goes
  // to read_arg, and its result is returned as it comes.
  if (!call.raw && call.json.is_object()) {
    auto found = call.json.find(key);
    if (found == call.json.end() || found->is_null()) return static_cast<const Json*>(nullptr);
    return &*found;
  }
  // A raw payload has no keys to read: the shared reader says so.
  auto value = read_arg(call, key);
  if (!value) return value.failure();
  return *value;
}

Result<Json> read_options_arg(const IpcRequest& call, std::string_view key) {
  auto value = read_optional_arg(call, key);
  if (!value) return value.failure();
  if (*value == nullptr) return Json::object();
  // A present value that is not an object, e.g. a string, fails naming the key.
  if (!(*value)->is_object()) return fail(invalid_args_text(call.command, key, invalid_type_text(**value, "a map")));
  return **value;
}

Result<std::int64_t> read_integer_arg(const IpcRequest& call, std::string_view key) {
  auto value = read_arg(call, key);
  if (!value) return value.failure();
  if (!(*value)->is_number_integer()) {
    return fail(invalid_args_text(call.command, key, invalid_type_text(**value, "an integer")));
  }
  return (*value)->get<std::int64_t>();
}

Result<std::optional<bool>> option_bool(const IpcRequest& call, const Json& options, std::string_view field,
                                        std::string_view arg) {
  auto found = options.find(field);
  if (found == options.end() || found->is_null()) return std::optional<bool>{};
  if (!found->is_boolean()) {
    // The failure names the options argument and then the field, e.g. "options" with "recursive:
    // ..." for a non-boolean recursive.
    return fail(
        invalid_args_text(call.command, arg, fmt::format("{}: {}", field, invalid_type_text(*found, "a boolean"))));
  }
  return std::optional<bool>(found->get<bool>());
}

Result<std::optional<std::int64_t>> option_integer(const IpcRequest& call, const Json& options, std::string_view field,
                                                   std::string_view arg) {
  auto found = options.find(field);
  if (found == options.end() || found->is_null()) return std::optional<std::int64_t>{};
  if (!found->is_number_integer()) {
    return fail(
        invalid_args_text(call.command, arg, fmt::format("{}: {}", field, invalid_type_text(*found, "an integer"))));
  }
  return std::optional<std::int64_t>(found->get<std::int64_t>());
}

}  // namespace shell::modules
