#include "shell/file_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "shell/sys_error.h"

namespace shell {

namespace {

FileIdentity identity_of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Takes `folder_fd` over. Folders are entered by descriptor with O_NOFOLLOW, so a link
// put in place of a folder while the walk runs is not entered either.
void collect_below(int folder_fd, std::vector<FileIdentity>& found) {
  DIR* folder = ::fdopendir(folder_fd);
  if (folder == nullptr) {
    ::close(folder_fd);
    return;
  }
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat info {};
    if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(info.st_mode)) continue;
    found.push_back(identity_of(info));
    if (!S_ISDIR(info.st_mode)) continue;
    const int child = ::openat(::dirfd(folder), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) collect_below(child, found);
  }
  ::closedir(folder);
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identity_of(info);
}

std::vector<FileIdentity> identities_below(const std::filesystem::path& folder) {
  std::vector<FileIdentity> found;
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return found;
  struct stat info {};
  if (::fstat(folder_fd, &info) != 0) {
    ::close(folder_fd);
    return found;
  }
  found.push_back(identity_of(info));
  collect_below(folder_fd, found);
  return found;
}

bool is_link(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

Status remove_link(const std::filesystem::path& path) {
  // unlink never removes a folder, so a real folder here fails rather than goes.
  if (::unlink(path.c_str()) != 0) return fail(last_os_error_text());
  return success();
}

}  // namespace shell
