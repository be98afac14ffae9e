#include <cstdlib>

#include "shell/folders.h"

namespace shell {

namespace {

// An XDG base folder: the variable when it holds an absolute path, else the default
// below the home folder.
Result<std::filesystem::path> xdg_folder(const char* variable, const char* below_home) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return fail("unknown path");
  return std::filesystem::path(home) / below_home;
}

}  // namespace

Result<AppFolders> app_folders(std::string_view identifier) {
  auto data_home = xdg_folder("XDG_DATA_HOME", ".local/share");
  if (!data_home) return data_home.failure();
  auto config_home = xdg_folder("XDG_CONFIG_HOME", ".config");
  if (!config_home) return config_home.failure();
  return AppFolders{*data_home / std::string(identifier), *config_home / std::string(identifier)};
}

}  // namespace shell
