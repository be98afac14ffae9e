#pragma once
// A zip writer that puts stored (uncompressed) entries straight into a file, one whole
// entry at a time, all with the same fixed options. The zip format's records are written
// here byte for byte: the zip64 end record and its locator once the entry count or an
// offset overflows its field, and a zip64 offset for every entry whose local header lies
// past 4 GiB, with every record made by Unix with mode 100644. The file is the caller's:
// the writer only appends to it, and the caller closes it (or puts it in place) once
// finish() succeeds.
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
  // Begins the archive in `file`, which must be empty and outlive the writer.
  static shell::Result<std::unique_ptr<StoredZipWriter>> over(shell::WritableFile& file);

  // Dropped unfinished, the writer still closes the archive: the central directory lists
  // every entry added, so the file stays readable.
  ~StoredZipWriter();
  StoredZipWriter(const StoredZipWriter&) = delete;
  StoredZipWriter& operator=(const StoredZipWriter&) = delete;

  // Adds the entry `name` holding `data`: stored, 1980-01-01 00:00:00, mode 100644, UTF-8
  // flag for a non-ASCII name, no zip64 sizes. A name already in the archive is refused
  // with kDuplicateEntryText, and data too large for 32-bit sizes or a name longer than
  // its 16-bit length field each with a text of its own, before anything of the entry is
  // written.
  shell::Status add_entry(const std::string& name, std::string_view data);
  // Writes the central directory and the end records.
  shell::Status finish();

  // What the central directory keeps of an entry added.
  struct Entry {
    std::string name;
    std::uint64_t offset = 0;  // of its local header
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
  };

 private:
  explicit StoredZipWriter(shell::WritableFile& file) : file_(file) {}
  shell::Status close_archive();

  shell::WritableFile& file_;
  // Once closed, nothing more is written: after finish(), or after a write failed and
  // where the file ends is no longer known.
  bool closed_ = false;
  std::uint64_t position_ = 0;  // where the next byte goes: the archive's end
  std::vector<Entry> entries_;
  std::set<std::string, std::less<>> names_;
};

}  // namespace quillmark
