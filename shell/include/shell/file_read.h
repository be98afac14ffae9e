#pragma once
// Reading whole files: the one reader behind every module that reads a file. The
// system calls are per platform (platform/<os>/file_read.cpp).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "shell/ipc.h"
#include "shell/result.h"

namespace shell {

// Room for one whole file, kept for the next one: it grows to the largest file read and
// is never zero-filled before a read.
class FileBuffer {
 public:
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.get()), size_}; }

  // The reader's side: room for at least `wanted` bytes, what was read so far kept.
  void reserve(std::size_t wanted) {
    if (wanted <= capacity_) return;
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
    std::copy_n(bytes_.get(), size_, grown.get());
    bytes_ = std::move(grown);
    capacity_ = wanted;
  }
  std::uint8_t* end() { return bytes_.get() + size_; }
  std::size_t room() const { return capacity_ - size_; }
  std::size_t capacity() const { return capacity_; }
  void grow_by(std::size_t read) { size_ += read; }
  void clear() { size_ = 0; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Reads the whole file into `buffer`, however its size changes between asking and
// reading. Failures are "<message> (os error N)"; a folder fails as the system says
// (EISDIR on Linux).
Status read_whole_file(const std::filesystem::path& path, FileBuffer& buffer);

// The whole file as bytes, or as text (the bytes as they stand).
Result<Bytes> read_file_bytes(const std::filesystem::path& path);
Result<std::string> read_file_text(const std::filesystem::path& path);

}  // namespace shell
