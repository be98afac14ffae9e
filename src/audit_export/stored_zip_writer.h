#pragma once
// A zip writer that streams stored (uncompressed) entries straight into a file, one entry
// at a time, all with the same fixed options. The file is the caller's: the writer only
// writes into it, and the caller closes it (or puts it in place) once finish() succeeds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "shell/file_write.h"
#include "shell/result.h"

namespace quillmark {

inline constexpr const char* kDuplicateEntryText = "invalid Zip archive: Duplicate filename";

class StoredZipWriter {
 public:
  // Opens the archive over `file`, which must outlive the writer; a write failure gives
  // the system's error text.
  static shell::Result<std::unique_ptr<StoredZipWriter>> over(shell::SeekableFileWriter& file);

  // Dropped unfinished, the writer still closes the archive: the entry in progress is
  // ended and the central directory lists every entry begun, so the file stays readable.
  ~StoredZipWriter();
  StoredZipWriter(const StoredZipWriter&) = delete;
  StoredZipWriter& operator=(const StoredZipWriter&) = delete;

  // Ends the current entry, if any, and begins `name`: stored, 1980-01-01 00:00:00,
  // mode 100644, UTF-8 flag for a non-ASCII name, no zip64. A name already in the
  // archive is refused with kDuplicateEntryText before anything of it is written.
  shell::Status start_entry(const std::string& name);
  shell::Status write(const std::uint8_t* data, std::size_t size);
  // Ends the last entry and writes the central directory.
  shell::Status finish();

  struct Stream;  // the file under the archive; shared with the I/O callbacks

 private:
  StoredZipWriter(std::unique_ptr<Stream> stream, void* zip);
  shell::Status close_entry();
  std::string error_text(int code) const;

  std::unique_ptr<Stream> stream_;
  void* zip_;  // the library's handle; null once closed
  bool entry_open_ = false;
  std::uint64_t entry_size_ = 0;
  std::set<std::string> names_;
};

}  // namespace quillmark
