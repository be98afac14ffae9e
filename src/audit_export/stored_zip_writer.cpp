#include "audit_export/stored_zip_writer.h"

#include <fmt/format.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "shell/file_write.h"
#include "shell/sys_error.h"

namespace quillmark {

struct StoredZipWriter::Stream {
  shell::SeekableFileWriter* file = nullptr;
  std::string last_error;  // the system's reason for the latest failed call
};

namespace {

using Stream = StoredZipWriter::Stream;
using shell::SeekableFileWriter;

constexpr unsigned kUtf8NameFlag = 1u << 11;
// Made by Unix (3), zip 2.0: readers then take the high half of the external attributes
// as the file mode.
constexpr unsigned kVersionMadeBy = (3u << 8) | 20u;
constexpr uLong kRegularFileMode = 0100644;
// 1980-01-01 00:00:00 in MS-DOS form: date in the high half (day 1, month 1, year 0), time 0.
constexpr uLong kEarliestDosDateTime = ((1u << 5) | 1u) << 16;
// Without zip64 an entry's sizes are 32-bit fields.
constexpr std::uint64_t kLargestEntry = 0xFFFFFFFFull;
// zipWriteInFileInZip takes an unsigned int length.
constexpr std::size_t kWriteChunk = std::size_t{1} << 30;

// The archive is written over the caller's file, so the library never opens, names or
// closes the file itself.
voidpf ZCALLBACK open_stream(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK read_stream(voidpf, voidpf stream, void*, uLong) {
  static_cast<Stream*>(stream)->last_error = shell::os_error_text(EBADF);  // the archive is only ever written
  return 0;
}

uLong ZCALLBACK write_stream(voidpf, voidpf stream, const void* buffer, uLong size) {
  auto* s = static_cast<Stream*>(stream);
  auto written = s->file->write(std::string_view(static_cast<const char*>(buffer), size));
  if (!written) {
    s->last_error = written.error();
    return 0;
  }
  return size;
}

ZPOS64_T ZCALLBACK tell_stream(voidpf, voidpf stream) {
  auto* s = static_cast<Stream*>(stream);
  auto at = s->file->position();
  if (!at) {
    s->last_error = at.error();
    return static_cast<ZPOS64_T>(-1);
  }
  return *at;
}

long ZCALLBACK seek_stream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<Stream*>(stream);
  const auto from = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SeekableFileWriter::From::current
                    : origin == ZLIB_FILEFUNC_SEEK_END ? SeekableFileWriter::From::end
                                                       : SeekableFileWriter::From::start;
  if (auto moved = s->file->seek(static_cast<std::int64_t>(offset), from); !moved) {
    s->last_error = moved.error();
    return -1;
  }
  return 0;
}

int ZCALLBACK close_stream(voidpf, voidpf) { return 0; }

int ZCALLBACK stream_error(voidpf, voidpf stream) { return !static_cast<Stream*>(stream)->last_error.empty(); }

bool is_ascii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

shell::Result<std::unique_ptr<StoredZipWriter>> StoredZipWriter::over(shell::SeekableFileWriter& file) {
  auto stream = std::make_unique<Stream>();
  stream->file = &file;
  zlib_filefunc64_def functions{};
  functions.zopen64_file = open_stream;
  functions.zread_file = read_stream;
  functions.zwrite_file = write_stream;
  functions.ztell64_file = tell_stream;
  functions.zseek64_file = seek_stream;
  functions.zclose_file = close_stream;
  functions.zerror_file = stream_error;
  functions.opaque = stream.get();
  zipFile zip = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &functions);
  if (zip == nullptr) {
    return shell::fail(!stream->last_error.empty() ? stream->last_error
                                                   : "invalid Zip archive: cannot open the writer");
  }
  return std::unique_ptr<StoredZipWriter>(new StoredZipWriter(std::move(stream), zip));
}

StoredZipWriter::StoredZipWriter(std::unique_ptr<Stream> stream, void* zip) : stream_(std::move(stream)), zip_(zip) {}

StoredZipWriter::~StoredZipWriter() {
  if (zip_ == nullptr) return;
  // Failures here are not reported: the export has already failed for its own reason.
  if (entry_open_) zipCloseFileInZip(static_cast<zipFile>(zip_));
  zipClose(static_cast<zipFile>(zip_), nullptr);
}

std::string StoredZipWriter::error_text(int code) const {
  if (code == ZIP_ERRNO && !stream_->last_error.empty()) return stream_->last_error;
  switch (code) {
    case ZIP_PARAMERROR:
      return "invalid Zip archive: invalid parameter";
    case ZIP_BADZIPFILE:
      return "invalid Zip archive: bad zip file";
    case ZIP_INTERNALERROR:
      return "invalid Zip archive: internal error";
    default:
      return fmt::format("invalid Zip archive: writer error {}", code);
  }
}

shell::Status StoredZipWriter::close_entry() {
  if (!entry_open_) return shell::success();
  entry_open_ = false;
  stream_->last_error.clear();
  const int code = zipCloseFileInZip(static_cast<zipFile>(zip_));
  if (code != ZIP_OK) return shell::fail(error_text(code));
  return shell::success();
}

shell::Status StoredZipWriter::start_entry(const std::string& name) {
  if (zip_ == nullptr) return shell::fail("invalid Zip archive: the archive is closed");
  if (names_.count(name) != 0) return shell::fail(kDuplicateEntryText);
  if (auto closed = close_entry(); !closed) return closed;
  zip_fileinfo info{};
  info.dosDate = kEarliestDosDateTime;
  info.internal_fa = 0;
  info.external_fa = kRegularFileMode << 16;
  const unsigned flags = is_ascii(name) ? 0u : kUtf8NameFlag;
  stream_->last_error.clear();
  const int code = zipOpenNewFileInZip4_64(static_cast<zipFile>(zip_), name.c_str(), &info, nullptr, 0, nullptr, 0,
                                           nullptr, 0 /* stored */, 0, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                           nullptr, 0, kVersionMadeBy, flags, 0 /* no zip64 */);
  if (code != ZIP_OK) return shell::fail(error_text(code));
  names_.insert(name);
  entry_open_ = true;
  entry_size_ = 0;
  return shell::success();
}

shell::Status StoredZipWriter::write(const std::uint8_t* data, std::size_t size) {
  if (!entry_open_) return shell::fail("invalid Zip archive: no entry started");
  if (entry_size_ + size > kLargestEntry) return shell::fail("invalid Zip archive: entry too large without zip64");
  for (std::size_t done = 0; done < size;) {
    const std::size_t chunk = std::min(size - done, kWriteChunk);
    stream_->last_error.clear();
    const int code = zipWriteInFileInZip(static_cast<zipFile>(zip_), data + done, static_cast<unsigned>(chunk));
    if (code != ZIP_OK) return shell::fail(error_text(code));
    done += chunk;
  }
  entry_size_ += size;
  return shell::success();
}

shell::Status StoredZipWriter::finish() {
  if (zip_ == nullptr) return shell::fail("invalid Zip archive: the archive is closed");
  if (auto closed = close_entry(); !closed) return closed;
  auto* zip = static_cast<zipFile>(zip_);
  zip_ = nullptr;
  stream_->last_error.clear();
  const int code = zipClose(zip, nullptr);
  if (code != ZIP_OK) return shell::fail(error_text(code));
  return shell::success();
}

}  // namespace quillmark
