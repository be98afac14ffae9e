// flock(2) on a descriptor that this process keeps open and that no child inherits
// (O_CLOEXEC: the web view's processes must not keep the lock after the program ended).
#include "shell/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "shell/sys_error.h"

namespace shell {

namespace {

std::optional<std::uint32_t> read_holder_pid(int fd) {
  char text[32];
  const ssize_t got = ::pread(fd, text, sizeof text, 0);
  if (got <= 0) return std::nullopt;
  return parse_holder_pid(std::string_view(text, static_cast<std::size_t>(got)));
}

Status write_holder_pid(int fd) {
  const std::string text = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0) return fail(last_os_error_text());
  if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    return fail(last_os_error_text());
  }
  return success();
}

}  // namespace

Result<std::optional<FolderInUse>> lock_data_folder(const std::filesystem::path& data_folder) {
  const auto file = data_folder / kInstanceLockName;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(last_os_error_text());
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int saved = errno;
    if (saved != EWOULDBLOCK) {
      ::close(fd);
      return fail(os_error_text(saved));
    }
    auto holder = read_holder_pid(fd);
    ::close(fd);
    return std::optional<FolderInUse>(FolderInUse{data_folder, holder});
  }
  // Kept open for the life of the process: closing it would let go of the lock.
  auto written = write_holder_pid(fd);
  if (!written) {
    ::close(fd);
    return written.failure();
  }
  return std::optional<FolderInUse>();
}

}  // namespace shell
