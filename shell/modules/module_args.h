#pragma once
// Argument readers that the module commands share on top of the one argument reader
// (shell/args.h), with its failure texts.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/args.h"

namespace shell::modules {

// The code by which the interface names the application data folder.
inline constexpr std::int64_t kDataFolderCode = 14;

// The folder that a base-folder code names.
Result<std::filesystem::path> base_folder(const AppHandle& app, std::int64_t code);

// The application data folder, or why it is unknown.
Result<std::filesystem::path> data_folder(const AppHandle& app);

// An optional argument: nothing when the key is absent or null.
Result<const Json*> read_optional_arg(const IpcRequest& call, std::string_view key);

// An optional object argument (`options`): an empty object when absent or null.
Result<Json> read_options_arg(const IpcRequest& call, std::string_view key = "options");

Result<std::int64_t> read_integer_arg(const IpcRequest& call, std::string_view key);

// A field of an options object, checked for its type with the shared texts; nothing
// when absent or null. The key named in a failure is the options argument's.
Result<std::optional<bool>> option_bool(const IpcRequest& call, const Json& options, std::string_view field,
                                        std::string_view arg = "options");
Result<std::optional<std::int64_t>> option_integer(const IpcRequest& call, const Json& options, std::string_view field,
                                                   std::string_view arg = "options");

}  // namespace shell::modules
