#pragma once
// Writing files so that what was acknowledged is on disk. One implementation per
// platform (platform/<os>/file_write.cpp).
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "shell/result.h"

namespace shell {

// Writes `bytes` to `path` (created when missing, else truncated, or appended to) and
// flushes them to disk before returning. Failures are "<message> (os error N)".
Status write_file_durably(const std::filesystem::path& path, std::string_view bytes, bool append);

// Replaces `target` with `bytes` in one step: a temporary file beside it is written,
// flushed and renamed over it, so that a crash at any point leaves the old file or the
// new one, never a broken one. The temporary file is removed on failure.
Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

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

 private:
  explicit SeekableFileWriter(std::intptr_t handle) : WritableFile(handle) {}
};

}  // namespace shell
