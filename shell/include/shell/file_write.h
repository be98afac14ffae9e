#pragma once
// Writing files so that what was acknowledged is on disk. One implementation per
// platform (platform/<os>/file_write.cpp).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

#include "shell/result.h"

namespace shell {

// Writes `bytes` to `path` (created when missing, else truncated, or appended to) and
// flushes them to disk before returning. Failures are "<message> (os error N)".
Status write_file_durably(const std::filesystem::path& path, std::string_view bytes, bool append);

// What a replacement came to. `placed`: the new file has taken the target's name, also
// when `done` failed after that (its new name could not be made durable); it is then the
// only copy of what was written, and it stays.
struct Replacement {
  Status done = success();
  bool placed = false;
};

// Replaces `target` with `bytes` in one step: a temporary file beside it (its name starts
// with replacement_copy_prefix) is written, flushed, closed and renamed over it, and the
// folder is flushed, so that a crash at any point leaves the old file or the new one,
// never a broken one. Before the rename a failure removes the temporary file and leaves
// `target` as it was.
Replacement replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// What the temporary copy of replace_file_atomically starts with, followed by six letters
// or digits: ".<name>.tmp-", the name cut short where the whole would not fit.
std::filesystem::path::string_type replacement_copy_prefix(const std::filesystem::path& target);

// The steps that follow writing a file beside `target` (replacement_steps.h): flush and
// close `handle`, rename `temporary` over `target`, flush the folder. Every step's failure
// is reported; one before the rename removes `temporary`.
Replacement commit_replacement(std::intptr_t handle, const std::filesystem::path& temporary,
                               const std::filesystem::path& target);

// The hidden name ".<name><suffix>" of a file beside one called `name`, with `name` cut
// short, never inside a character, where the whole would pass `name_max` of the path's
// own units (bytes of UTF-8 on Linux, UTF-16 units on Windows).
std::filesystem::path::string_type hidden_name(const std::filesystem::path& name,
                                               const std::filesystem::path::string_type& suffix, std::size_t name_max);

// The longest name that `folder` takes, in the path's own units; one implementation per
// platform.
std::size_t longest_name_in(const std::filesystem::path& folder);

// An open file this process writes to, owned by one object at a time: what the writers
// below share. Destroyed while open, it closes its file without a word.
class WritableFile {
 public:
  WritableFile(WritableFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  WritableFile& operator=(WritableFile&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.handle_;
      other.handle_ = -1;
    }
    return *this;
  }
  WritableFile(const WritableFile&) = delete;
  WritableFile& operator=(const WritableFile&) = delete;
  ~WritableFile() { close(); }

  // Hands all of `bytes` to the system, at the file's current position.
  Status write(std::string_view bytes);
  // Closes the file; the first failure of closing is reported. Closing twice is harmless.
  Status close();

 protected:
  explicit WritableFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // the platform's file descriptor or handle; -1 once closed
};

// A new file written piece by piece as its bytes arrive, each piece handed straight to the
// system (callers pass large blocks; nothing is buffered in between). Nothing is flushed to
// disk: it suits files that are worthless after a crash. Removing the file is the caller's
// choice.
class StreamedFileWriter : public WritableFile {
 public:
  // Creates `path`, which must not exist yet.
  static Result<StreamedFileWriter> create_new(const std::filesystem::path& path);

 private:
  explicit StreamedFileWriter(std::intptr_t handle) : WritableFile(handle) {}
};

// A file written at any position, for formats that go back to complete what they wrote
// earlier (an archive's entry headers). Nothing is flushed to disk.
class SeekableFileWriter : public WritableFile {
 public:
  enum class From { start, current, end };

  // Creates `path`, or empties it when it exists.
  static Result<SeekableFileWriter> create(const std::filesystem::path& path);

  Result<std::uint64_t> position();
  Status seek(std::int64_t offset, From from);

 protected:
  explicit SeekableFileWriter(std::intptr_t handle) : WritableFile(handle) {}
};

// A seekable file that takes the place of `target` only once it is whole. It is written
// beside `target` under a temporary name (partial_path_beside), created anew so that it
// never replaces or follows anything, and commit() flushes it to disk and renames it over
// `target` in one step. Dropped before commit(), or when commit() fails before the rename,
// it is closed and removed, and `target` is left as it was; a `target` that did not exist
// is made by commit(). Links on the way are followed: a link to `target` keeps naming it. A `target`
// that is there but is not a regular file (a device, a pipe, a folder), or that names no
// file at all, is opened in place as SeekableFileWriter::create does: there is no file to
// keep, and a failure is the system's own.
class ReplacingFileWriter : public SeekableFileWriter {
 public:
  static Result<ReplacingFileWriter> create(const std::filesystem::path& target);

  ReplacingFileWriter(ReplacingFileWriter&& other) noexcept;
  ReplacingFileWriter& operator=(ReplacingFileWriter&&) = delete;
  ~ReplacingFileWriter();

  // Flushes, closes and renames the file over its target, then flushes the folder
  // (commit_replacement). A failure of that last step is reported with the new file left
  // in the target's place. Once called, the writer is closed whatever the outcome.
  Status commit();

  // Where the bytes go until commit(); empty when they go straight to the target.
  const std::filesystem::path& temporary_path() const { return temporary_; }

 private:
  ReplacingFileWriter(SeekableFileWriter file, std::filesystem::path target, std::filesystem::path temporary)
      : SeekableFileWriter(std::move(file)), target_(std::move(target)), temporary_(std::move(temporary)) {}
  ReplacingFileWriter(std::intptr_t handle, std::filesystem::path target, std::filesystem::path temporary)
      : SeekableFileWriter(handle), target_(std::move(target)), temporary_(std::move(temporary)) {}
  void discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
};

// The name beside `target` of a file that is to replace it: hidden, and with a random
// part that no one would pick (".<name>.<16 hexadecimal digits>.partial", the name cut
// short where the whole would not fit in the folder).
Result<std::filesystem::path> partial_path_beside(const std::filesystem::path& target);

}  // namespace shell
