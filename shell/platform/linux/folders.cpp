/*
 * Finds and creates the application's folders on Linux. Base folders follow the XDG variables,
 * with defaults under HOME, and folders and files meant for the user alone are forced to
 * owner-only modes after creation.
 */
#include "shell/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "shell/sys_error.h"

namespace shell {

namespace {

// An XDG base folder: the variable when it holds an absolute path, else the default
// below the home folder.
Result<std::filesystem::path> xdg_folder(const char* variable, const char* below_home) {
  const char* value = std::getenv(variable);
  // A relative or empty value is ignored, so XDG_DATA_HOME=data falls back to the default below
  // HOME.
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
  // With XDG_DATA_HOME unset, HOME=/home/u and identifier x, the data folder is
  // /home/u/.local/share/x.
  return AppFolders{*data_home / std::string(identifier), *config_home / std::string(identifier)};
}

Status make_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return fail(os_error_text(error));
  }
  // mkdir's mode is cut by the umask and an existing folder keeps its own mode, so chmod sets 0700
  // in both cases; parents are created with default modes.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(last_os_error_text());
  if (::chmod(folder.c_str(), 0700) != 0) return fail(last_os_error_text());
  return success();
}

Status make_private_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(last_os_error_text());
  // An existing file keeps its mode through open().
  const bool tightened = ::fchmod(fd, 0600) == 0;
  const int saved = errno;
  ::close(fd);
  if (!tightened) return fail(os_error_text(saved));
  return success();
}

}  // namespace shell
