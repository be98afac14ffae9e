#include "audit_export/stored_zip_writer.h"

#include <zlib.h>

#include <algorithm>

namespace quillmark {

namespace {

using Entry = StoredZipWriter::Entry;

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralRecordSignature = 0x02014b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;

constexpr std::uint64_t kLocalHeaderBytes = 30;
constexpr std::uint64_t kCentralRecordBytes = 46;
constexpr std::uint64_t kZip64OffsetExtraBytes = 4 + 8;  // header id, length, the offset
constexpr std::uint64_t kZip64EndBytes = 56;
constexpr std::uint64_t kZip64LocatorBytes = 20;
constexpr std::uint64_t kEndBytes = 22;

// A 16-bit or 32-bit field at its largest value says "the value is in the zip64 record".
constexpr std::uint64_t kFull16 = 0xFFFF;
constexpr std::uint64_t kFull32 = 0xFFFFFFFF;
// An entry's own sizes stay 32-bit fields, and the largest value is the zip64 marker.
constexpr std::uint64_t kLargestEntry = kFull32 - 1;

constexpr std::uint16_t kUtf8NameFlag = 1u << 11;
// Made by Unix (3), zip 2.0: readers then take the high half of the external attributes
// as the file mode. Entries whose record carries the zip64 offset need zip 4.5 to read.
constexpr std::uint16_t kVersionMadeBy = (3u << 8) | 20u;
constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kVersionNeededZip64 = 45;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint32_t kRegularFileAttributes = 0100644u << 16;
// 1980-01-01 00:00:00 in MS-DOS form: day 1, month 1, year 0; the time is 0.
constexpr std::uint16_t kEarliestDosDate = (1u << 5) | 1u;
// crc32() takes an unsigned int length.
constexpr std::size_t kCrcChunk = std::size_t{1} << 30;

void put16(std::string& out, std::uint64_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint64_t value) {
  put16(out, value & 0xFFFF);
  put16(out, (value >> 16) & 0xFFFF);
}

void put64(std::string& out, std::uint64_t value) {
  put32(out, value & kFull32);
  put32(out, value >> 32);
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::uint16_t name_flags(std::string_view name) { return is_ascii(name) ? 0 : kUtf8NameFlag; }

// A local header's offset past what 32 bits hold goes into a zip64 extra field.
bool needs_zip64_offset(std::uint64_t offset) { return offset >= kFull32; }

std::uint64_t central_record_bytes(std::string_view name, std::uint64_t offset) {
  return kCentralRecordBytes + name.size() + (needs_zip64_offset(offset) ? kZip64OffsetExtraBytes : 0);
}

bool needs_zip64_end(std::uint64_t count, std::uint64_t directory_offset, std::uint64_t directory_size) {
  return count >= kFull16 || directory_offset >= kFull32 || directory_size >= kFull32;
}

std::uint64_t end_records_bytes(std::uint64_t count, std::uint64_t directory_offset, std::uint64_t directory_size) {
  const bool zip64 = needs_zip64_end(count, directory_offset, directory_size);
  return kEndBytes + (zip64 ? kZip64EndBytes + kZip64LocatorBytes : 0);
}

std::string local_header(std::string_view name, std::uint32_t crc, std::uint32_t size) {
  std::string out;
  out.reserve(kLocalHeaderBytes + name.size());
  put32(out, kLocalHeaderSignature);
  put16(out, kVersionNeeded);
  put16(out, name_flags(name));
  put16(out, 0);  // stored
  put16(out, 0);  // 00:00:00
  put16(out, kEarliestDosDate);
  put32(out, crc);
  put32(out, size);  // compressed size: the same, stored
  put32(out, size);
  put16(out, name.size());
  put16(out, 0);  // no extra field
  out += name;
  return out;
}

void append_central_record(std::string& out, const Entry& entry) {
  const bool zip64 = needs_zip64_offset(entry.offset);
  put32(out, kCentralRecordSignature);
  put16(out, kVersionMadeBy);
  put16(out, zip64 ? kVersionNeededZip64 : kVersionNeeded);
  put16(out, name_flags(entry.name));
  put16(out, 0);  // stored
  put16(out, 0);
  put16(out, kEarliestDosDate);
  put32(out, entry.crc);
  put32(out, entry.size);
  put32(out, entry.size);
  put16(out, entry.name.size());
  put16(out, zip64 ? kZip64OffsetExtraBytes : 0);
  put16(out, 0);  // no comment
  put16(out, 0);  // disk 0
  put16(out, 0);  // internal attributes: binary
  put32(out, kRegularFileAttributes);
  put32(out, zip64 ? kFull32 : entry.offset);
  out += entry.name;
  if (zip64) {
    put16(out, kZip64ExtraId);
    put16(out, 8);
    put64(out, entry.offset);
  }
}

// The zip64 end record and its locator when a count or an offset needs them, then the end
// record, whose fields that overflow hold their largest value.
std::string end_records(std::uint64_t count, std::uint64_t directory_offset, std::uint64_t directory_size) {
  std::string out;
  if (needs_zip64_end(count, directory_offset, directory_size)) {
    put32(out, kZip64EndSignature);
    put64(out, kZip64EndBytes - 12);  // the size of what follows this field
    put16(out, kVersionMadeBy);
    put16(out, kVersionNeededZip64);
    put32(out, 0);  // this disk
    put32(out, 0);  // the disk where the central directory starts
    put64(out, count);
    put64(out, count);
    put64(out, directory_size);
    put64(out, directory_offset);
    put32(out, kZip64LocatorSignature);
    put32(out, 0);                                  // the disk of the zip64 end record
    put64(out, directory_offset + directory_size);  // where it starts
    put32(out, 1);                                  // disks in all
  }
  put32(out, kEndSignature);
  put16(out, 0);
  put16(out, 0);
  put16(out, std::min(count, kFull16));
  put16(out, std::min(count, kFull16));
  put32(out, std::min(directory_size, kFull32));
  put32(out, std::min(directory_offset, kFull32));
  put16(out, 0);  // no comment
  return out;
}

}  // namespace

std::uint64_t stored_zip_size(const std::vector<StoredEntrySize>& entries) {
  std::uint64_t offset = 0;
  std::uint64_t directory_size = 0;
  for (const StoredEntrySize& entry : entries) {
    directory_size += central_record_bytes(entry.name, offset);
    offset += kLocalHeaderBytes + entry.name.size() + entry.size;
  }
  return offset + directory_size + end_records_bytes(entries.size(), offset, directory_size);
}

shell::Result<std::unique_ptr<StoredZipWriter>> StoredZipWriter::over(shell::WritableFile& file) {
  return std::unique_ptr<StoredZipWriter>(new StoredZipWriter(file));
}

StoredZipWriter::~StoredZipWriter() {
  // Failures here are not reported: the export has already failed for its own reason.
  if (!closed_) (void)close_archive();
}

shell::Status StoredZipWriter::close_archive() {
  closed_ = true;
  std::string directory;
  for (const Entry& entry : entries_) append_central_record(directory, entry);
  const std::uint64_t directory_offset = position_;
  const std::uint64_t directory_size = directory.size();
  directory += end_records(entries_.size(), directory_offset, directory_size);
  if (auto written = file_.write(directory); !written) return written;
  position_ += directory.size();
  return shell::success();
}

shell::Status StoredZipWriter::add_entry(const std::string& name, std::string_view data) {
  if (closed_) return shell::fail("invalid Zip archive: the archive is closed");
  if (names_.count(name) != 0) return shell::fail(kDuplicateEntryText);
  if (data.size() > kLargestEntry) return shell::fail("invalid Zip archive: entry too large without zip64");
  if (name.size() > kFull16) return shell::fail("invalid Zip archive: entry name too long");
  std::uint32_t crc = 0;
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t chunk = std::min(data.size() - done, kCrcChunk);
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(data.data() + done), static_cast<uInt>(chunk)));
    done += chunk;
  }
  const auto size = static_cast<std::uint32_t>(data.size());
  const std::string header = local_header(name, crc, size);
  for (const std::string_view part : {std::string_view(header), data}) {
    if (auto written = file_.write(part); !written) {
      closed_ = true;
      return written;
    }
  }
  entries_.push_back(Entry{name, position_, crc, size});
  position_ += header.size() + data.size();
  names_.insert(name);
  return shell::success();
}

shell::Status StoredZipWriter::finish() {
  if (closed_) return shell::fail("invalid Zip archive: the archive is closed");
  return close_archive();
}

}  // namespace quillmark
