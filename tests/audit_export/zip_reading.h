#pragma once
// Reading an archive back for the export tests: libzip for the contents, and a small walk
// over the raw headers for the fields libzip does not show (flags, DOS stamp, extras).
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace quillmark::testing {

struct ReadEntry {
  std::string name;         // as stored
  std::string strict_name;  // UTF-8 only when the entry carries the UTF-8 flag
  std::uint16_t method = 0;
  std::time_t mtime = 0;
  std::uint8_t opsys = 0;
  std::uint32_t attributes = 0;
  std::string data;  // read through libzip, which checks the CRC
};

struct ReadArchive {
  std::string error;  // empty when the archive opened and every entry read
  std::vector<ReadEntry> entries;
};

ReadArchive read_zip(const std::string& path);

struct RawHeader {
  std::uint16_t made_by = 0;
  std::uint16_t needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint16_t extra_length = 0;
  std::uint32_t external = 0;
  std::uint32_t local_offset = 0;
  std::string name;
  // The same fields of the local header at local_offset.
  std::uint16_t local_flags = 0;
  std::uint16_t local_extra_length = 0;
  std::uint16_t local_dos_time = 0;
  std::uint16_t local_dos_date = 0;
};

// The central directory of an archive without a comment; empty when it cannot be found.
std::vector<RawHeader> raw_headers(const std::string& bytes);

// What the other zip readers of the machine (Python's zipfile, unzip, 7z, bsdtar) make of
// an archive: `code` 0 when every one installed read it whole, without a warning, with
// exactly `names` in order; `output` has a line per reader.
struct OtherReaders {
  int code = -1;
  std::string output;
};
OtherReaders read_with_other_readers(const std::string& archive, const std::vector<std::string>& names);

std::string read_file(const std::string& path);
std::size_t count_occurrences(const std::string& haystack, const std::string& needle);

}  // namespace quillmark::testing
