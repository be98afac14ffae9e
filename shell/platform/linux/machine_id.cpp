#include "platform/linux/machine_id.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "shell/sys_error.h"

namespace shell::platform {

namespace {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      ::close(fd);
      return fail(os_error_text(error));
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace

const std::vector<std::filesystem::path>& machine_id_paths() {
  static const std::vector<std::filesystem::path> paths{"/etc/machine-id", "/var/lib/dbus/machine-id"};
  return paths;
}

Result<std::string> read_machine_id_file(const std::vector<std::filesystem::path>& candidates) {
  std::optional<Failure> first_failure;
  for (const auto& path : candidates) {
    auto bytes = read_whole_file(path);
    if (bytes) return bytes;
    if (!first_failure) first_failure = bytes.failure();
  }
  if (first_failure) return *first_failure;
  return fail(os_error_text(ENOENT));
}

}  // namespace shell::platform
