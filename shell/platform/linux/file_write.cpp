#include "shell/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "shell/path_scope.h"
#include "shell/sys_error.h"

namespace shell {

namespace {

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return success();
}

Status sync_and_close(int fd) {
  if (::fsync(fd) != 0) {
    auto text = last_os_error_text();
    ::close(fd);
    return fail(text);
  }
  if (::close(fd) != 0) return fail(last_os_error_text());
  return success();
}

// Makes a rename inside `folder` durable.
void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Puts the flushed file `from` in the place of `to` in one step, and makes that durable.
Status move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_os_error_text());
  const auto folder = to.parent_path();
  sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
  return success();
}

}  // namespace

Status write_file_durably(const std::filesystem::path& path, std::string_view bytes, bool append) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
  if (fd < 0) return fail(last_os_error_text());
  auto written = write_all(fd, bytes);
  if (!written) {
    ::close(fd);
    return written;
  }
  return sync_and_close(fd);
}

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  auto folder = target.parent_path();
  std::string temporary = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return fail(last_os_error_text());
  auto cleanup = [&](Status status) {
    ::unlink(temporary.c_str());
    return status;
  };
  // mkostemp makes the file readable by its owner alone, which suits store files.
  auto written = write_all(fd, bytes);
  if (!written) {
    ::close(fd);
    return cleanup(written);
  }
  auto synced = sync_and_close(fd);
  if (!synced) return cleanup(synced);
  auto moved = move_over(temporary, target);
  if (!moved) return cleanup(moved);
  return success();
}

Result<StreamedFileWriter> StreamedFileWriter::create_new(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_os_error_text());
  return StreamedFileWriter(fd);
}

Status WritableFile::write(std::string_view bytes) {
  if (handle_ < 0) return fail(os_error_text(EBADF));
  return write_all(static_cast<int>(handle_), bytes);
}

Status WritableFile::close() {
  if (handle_ < 0) return success();
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (::close(fd) != 0) return fail(last_os_error_text());
  return success();
}

Result<SeekableFileWriter> SeekableFileWriter::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_os_error_text());
  return SeekableFileWriter(fd);
}

Result<std::uint64_t> SeekableFileWriter::position() {
  const off_t at = ::lseek(static_cast<int>(handle_), 0, SEEK_CUR);
  if (at < 0) return fail(last_os_error_text());
  return static_cast<std::uint64_t>(at);
}

Status SeekableFileWriter::seek(std::int64_t offset, From from) {
  const int whence = from == From::current ? SEEK_CUR : from == From::end ? SEEK_END : SEEK_SET;
  if (::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence) < 0) return fail(last_os_error_text());
  return success();
}

Result<ReplacingFileWriter> ReplacingFileWriter::create(const std::filesystem::path& target) {
  const std::filesystem::path reached = real_path(target);
  struct stat existing {};
  const bool exists = ::stat(reached.c_str(), &existing) == 0;
  if (reached.filename().empty() || (exists && !S_ISREG(existing.st_mode))) {
    auto in_place = SeekableFileWriter::create(target);
    if (!in_place) return in_place.failure();
    return ReplacingFileWriter(std::move(*in_place), target, {});
  }
  auto temporary = partial_path_beside(reached);
  if (!temporary) return temporary.failure();
  // O_EXCL: a file or link already under that name is never opened, let alone followed.
  const int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_os_error_text());
  // The file that is replaced keeps its permissions, as it did when it was written over.
  if (exists) ::fchmod(fd, existing.st_mode & 07777);
  return ReplacingFileWriter(fd, reached, std::move(*temporary));
}

ReplacingFileWriter::ReplacingFileWriter(ReplacingFileWriter&& other) noexcept
    : SeekableFileWriter(std::move(other)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})) {}

ReplacingFileWriter::~ReplacingFileWriter() { discard(); }

void ReplacingFileWriter::discard() {
  close();
  if (temporary_.empty()) return;
  ::unlink(temporary_.c_str());
  temporary_.clear();
}

Status ReplacingFileWriter::flush_and_close() {
  if (handle_ < 0) return fail(os_error_text(EBADF));
  if (::fsync(static_cast<int>(handle_)) != 0) return fail(last_os_error_text());
  return close();
}

Status ReplacingFileWriter::move_temporary_over() { return move_over(temporary_, target_); }

}  // namespace shell
