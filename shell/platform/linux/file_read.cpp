#include "shell/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "shell/sys_error.h"

namespace shell {

namespace {

// The first block when the size is not known beforehand (a file of /proc says 0).
constexpr std::size_t kFirstBlockBytes = 4096;

}  // namespace

Status read_whole_file(const std::filesystem::path& path, FileBuffer& buffer) {
  buffer.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error_text());
  struct stat info {};
  // One byte more than the size, so that the read which sees the end needs no growth.
  if (::fstat(fd, &info) == 0) buffer.reserve(static_cast<std::size_t>(info.st_size) + 1);
  for (;;) {
    if (buffer.room() == 0) buffer.reserve(std::max(buffer.capacity() * 2, kFirstBlockBytes));
    const ssize_t got = ::read(fd, buffer.end(), buffer.room());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      buffer.clear();
      return fail(os_error_text(error));
    }
    buffer.grow_by(static_cast<std::size_t>(got));
  }
  ::close(fd);
  return success();
}

}  // namespace shell
