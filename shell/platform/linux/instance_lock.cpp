// flock(2) on a descriptor that this process keeps open and that no child inherits
// (O_CLOEXEC: the web view's processes must not keep the lock after the program ended).
#include "shell/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

std::string open_failure_text(int error) {
  // O_NOFOLLOW answers a symbolic link with ELOOP, and a folder cannot be opened for writing.
  if (error == ELOOP) return unfit_lock_file_text(UnfitLockFile::link);
  if (error == EISDIR) return unfit_lock_file_text(UnfitLockFile::folder);
  return os_error_text(error);
}

// Asked of the open descriptor, not of the name, so that nothing can be swapped in
// between the question and the write.
Status fit_lock_file(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return fail(last_os_error_text());
  if (!S_ISREG(status.st_mode)) return fail(unfit_lock_file_text(UnfitLockFile::not_plain_file));
  if (status.st_nlink != 1) return fail(unfit_lock_file_text(UnfitLockFile::more_names));
  if (status.st_uid != ::geteuid()) return fail(unfit_lock_file_text(UnfitLockFile::other_owner));
  return success();
}

}  // namespace

Result<std::optional<FolderInUse>> lock_data_folder(const std::filesystem::path& data_folder) {
  const auto file = data_folder / kInstanceLockName;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(open_failure_text(errno));
  if (auto fit = fit_lock_file(fd); !fit) {
    ::close(fd);
    return fit.failure();
  }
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
