/*
 * Writes files on Linux with plain POSIX calls, and every failure becomes a Status or Result
 * carrying errno's text. Whole writes are flushed with fsync before the descriptor closes. Atomic
 * replacement writes a uniquely named copy beside the target and hands it to commit_replacement.
 * Writer classes cover new files, seekable files and replacing files. ReplacingFileWriter writes
 * into a temporary, or in place when renaming cannot replace the target, and discard deletes a
 * temporary it still holds.
 */
#include "shell/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "shell/path_scope.h"
#include "shell/replacement_steps.h"
#include "shell/sys_error.h"

namespace shell {

namespace {

// Loops because write may take fewer bytes than offered; each pass drops what was written from the
// front of the view, and an interruption by a signal retries the same remaining bytes.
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

Status flush_file(std::intptr_t handle) {
  if (::fsync(static_cast<int>(handle)) != 0) return fail(last_os_error_text());
  return success();
}

Status close_file(std::intptr_t handle) {
  if (::close(static_cast<int>(handle)) != 0) return fail(last_os_error_text());
  return success();
}

// Closes `fd` whatever the flush answered; the first failure is reported.
Status sync_and_close(int fd) {
  auto synced = flush_file(fd);
  auto closed = close_file(fd);
  return synced ? closed : synced;
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(last_os_error_text());
  return success();
}

// A rename is durable once the folder that holds the name is flushed.
Status sync_folder(const std::filesystem::path& folder) {
  // O_DIRECTORY makes the open fail when the name is not a folder; a read-only descriptor is
  // enough for fsync, and a folder cannot be opened for writing anyway.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error_text());
  return sync_and_close(fd);
}

// Binds the Linux versions of the four replacement steps into one constant table that
// system_replacement_steps returns by reference.
constexpr ReplacementSteps kSystemSteps{flush_file, close_file, rename_file, sync_folder};

}  // namespace

Status write_file_durably(const std::filesystem::path& path, std::string_view bytes, bool append) {
  // With append the bytes go after the existing contents, otherwise the file is cut to zero first;
  // mode 0644, reduced by the umask, applies only when the file is created.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
  if (fd < 0) return fail(last_os_error_text());
  auto written = write_all(fd, bytes);
  // On a failed write the close result is ignored and the write's failure is returned; the file
  // may then hold only part of the bytes.
  if (!written) {
    ::close(fd);
    return written;
  }
  return sync_and_close(fd);
}

const ReplacementSteps& system_replacement_steps() { return kSystemSteps; }

std::size_t longest_name_in(const std::filesystem::path& folder) {
  // pathconf answers -1 both when the file system sets no limit and on error, so any answer that
  // is not positive becomes SIZE_MAX.
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // No limit known (or no folder: creating the file then fails with the system's text).
  return longest > 0 ? static_cast<std::size_t>(longest) : SIZE_MAX;
}

Replacement replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  // For a target /d/store the template is /d/, then the copy prefix, then six X's; mkostemp
  // replaces those X's in place with unique characters, which std::string's writable data()
  // allows, and creates the file exclusively.
  std::string temporary = (target.parent_path() / (replacement_copy_prefix(target) + "XXXXXX")).string();
  // mkostemp makes the file readable by its owner alone, which suits store files.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return {fail(last_os_error_text()), false};
  if (auto written = write_all(fd, bytes); !written) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return {std::move(written), false};
  }
  return commit_replacement(fd, temporary, target);
}

Result<StreamedFileWriter> StreamedFileWriter::create_new(const std::filesystem::path& path) {
  // O_EXCL makes the open fail with EEXIST when anything already has that name, so an existing
  // file is never written over.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_os_error_text());
  return StreamedFileWriter(fd);
}

Status WritableFile::write(std::string_view bytes) {
  // A closed writer holds -1, so writing after close reports EBADF without a system call.
  if (handle_ < 0) return fail(os_error_text(EBADF));
  return write_all(static_cast<int>(handle_), bytes);
}

Status WritableFile::close() {
  if (handle_ < 0) return success();
  const int fd = static_cast<int>(handle_);
  // The handle is cleared before the call, so a second close, even after a failed one, does
  // nothing instead of closing the number again.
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
  // When the name reaches no file name, or an existing entry that is not a plain file such as a
  // folder, device or pipe, the given target is opened in place; the empty temporary marks this
  // case so discard deletes nothing.
  if (reached.filename().empty() || (exists && !S_ISREG(existing.st_mode))) {
    auto in_place = SeekableFileWriter::create(target);
    if (!in_place) return in_place.failure();
    return ReplacingFileWriter(std::move(*in_place), target, {});
  }
  // The copy is made beside the resolved path, in the same folder as the file it is to replace.
  auto temporary = partial_path_beside(reached);
  if (!temporary) return temporary.failure();
  // O_EXCL: a file or link already under that name is never opened, let alone followed.
  const int fd = ::open(temporary->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_os_error_text());
  // The file that is replaced keeps its permissions, as it did when it was written over.
  if (exists) ::fchmod(fd, existing.st_mode & 07777);
  return ReplacingFileWriter(fd, reached, std::move(*temporary));
}

// std::exchange leaves the moved-from writer with an empty temporary, so its destructor cannot
// delete the file this writer now owns.
ReplacingFileWriter::ReplacingFileWriter(ReplacingFileWriter&& other) noexcept
    : SeekableFileWriter(std::move(other)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})) {}

ReplacingFileWriter::~ReplacingFileWriter() { discard(); }

void ReplacingFileWriter::discard() {
  // Closing first releases the descriptor; clearing the name afterwards makes a second discard,
  // such as the destructor's, delete nothing.
  close();
  if (temporary_.empty()) return;
  ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace shell
