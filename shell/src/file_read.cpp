/*
 * Reads a whole file into a FileBuffer through read_whole_file and copies it out as bytes or as
 * text, passing a read failure on unchanged.
 */
#include "shell/file_read.h"

namespace shell {

Result<Bytes> read_file_bytes(const std::filesystem::path& path) {
  FileBuffer buffer;
  auto read = read_whole_file(path, buffer);
  if (!read) return read.failure();
  return Bytes(buffer.data(), buffer.data() + buffer.size());
}

Result<std::string> read_file_text(const std::filesystem::path& path) {
  FileBuffer buffer;
  auto read = read_whole_file(path, buffer);
  if (!read) return read.failure();
  return std::string(buffer.text());
}

}  // namespace shell
