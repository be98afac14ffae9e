#pragma once
// A zip writer that streams stored (uncompressed) entries straight into a file, one entry
// at a time, all with the same fixed options. The file is the caller's: the writer only
// writes into it, and the caller closes it (or puts it in place) once finish() succeeds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/file_write.h"
#include "shell/result.h"

namespace quillmark {

inline constexpr const char* kDuplicateEntryText = "invalid Zip archive: Duplicate filename";

// One entry as the size of an archive depends on it.
struct StoredEntrySize {
  std::string_view name;
  std::uint64_t size = 0;
};

// The exact size in bytes of the archive that StoredZipWriter makes of these entries, in
// this order, each written whole: what a destination must have room for.
std::uint64_t stored_zip_size(const std::vector<StoredEntrySize>& entries);

class StoredZipWriter {
 public:
  // Begins the archive over `file`, which must outlive the writer and be positioned at
  // its start.
  static shell::Result<std::unique_ptr<StoredZipWriter>> over(shell::SeekableFileWriter& file);

  // Dropped unfinished, the writer still closes the archive: the entry in progress is
  // ended and the central directory lists every entry begun, so the file stays readable.
  ~StoredZipWriter();
  StoredZipWriter(const StoredZipWriter&) = delete;
  StoredZipWriter& operator=(const StoredZipWriter&) = delete;

  // Ends the current entry, if any, and begins `name`: stored, 1980-01-01 00:00:00,
  // mode 100644, UTF-8 flag for a non-ASCII name, no zip64 sizes. A name already in the
  // archive is refused with kDuplicateEntryText before anything of it is written.
  shell::Status start_entry(const std::string& name);
  shell::Status write(const std::uint8_t* data, std::size_t size);
  // Ends the last entry and writes the central directory and the end records.
  shell::Status finish();

  struct Entry {
    std::string name;
    std::uint64_t offset = 0;  // of its local header
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
  };

 private:
  explicit StoredZipWriter(shell::SeekableFileWriter& file) : file_(file) {}
  shell::Status close_entry();
  shell::Status close_archive();

  shell::SeekableFileWriter& file_;
  bool closed_ = false;
  bool entry_open_ = false;
  std::uint64_t position_ = 0;  // where the next byte goes: the archive's end
  std::uint64_t entry_size_ = 0;
  std::vector<Entry> entries_;
  std::set<std::string, std::less<>> names_;
};

}  // namespace quillmark
