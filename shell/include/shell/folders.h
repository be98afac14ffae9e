#pragma once
// The application's per-user folders, named after its identifier.
#include <filesystem>
#include <string_view>

#include "shell/result.h"

namespace shell {

struct AppFolders {
  std::filesystem::path data;    // images/, inbox/, store files
  std::filesystem::path config;  // the database file
};

// Where the folders are; nothing is created here.
Result<AppFolders> app_folders(std::string_view identifier);

// The folders hold patient data: only the user may enter them or read the database.
// Creates `folder` (and missing parents) for the user alone, or takes an existing one
// back to the user alone.
Status make_private_folder(const std::filesystem::path& folder);
// Creates `file` empty for the user alone when it is missing, or takes it back to the
// user alone.
Status make_private_file(const std::filesystem::path& file);

}  // namespace shell
