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

}  // namespace shell
