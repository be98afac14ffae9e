/*
 * Reads an exported archive back in two independent ways. read_zip opens it through libzip with
 * its stricter checks and collects each entry's names, method, time, external attributes and
 * bytes, stopping at the first failure. raw_headers walks the central directory and each local
 * header straight from the bytes, for the flags, DOS stamps and extra lengths libzip does not
 * report. read_with_other_readers runs a Python script over the archive and gathers its output and
 * exit code.
 */
#include "zip_reading.h"

#include <sys/wait.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace quillmark::testing {

namespace {

// Little-endian read with no bounds check, so the caller keeps at + 1 inside bytes. The cast
// through unsigned char keeps a byte such as 0xFF from sign-extending.
std::uint16_t u16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Two 16-bit halves, low first: bytes 01 02 03 04 give 0x04030201.
std::uint32_t u32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(u16(bytes, at)) | (static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16);
}

}  // namespace

ReadArchive read_zip(const std::string& path) {
  ReadArchive archive;
  int code = 0;
  // ZIP_CHECKCONS makes an inconsistent archive fail here at open, and the unique_ptr closes the
  // archive on every return path.
  std::unique_ptr<zip_t, int (*)(zip_t*)> zip(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code), zip_close);
  if (!zip) {
    zip_error_t error;
    // zip_open reports failure only as an integer code, so it is wrapped in a zip_error_t to get
    // its text.
    zip_error_init_with_code(&error, code);
    archive.error = zip_error_strerror(&error);
    zip_error_fini(&error);
    return archive;
  }
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t index = 0; index < count; ++index) {
    ReadEntry entry;
    entry.name = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
    // Decoded as UTF-8 only when the entry carries the UTF-8 flag, so tests can compare it with
    // the raw name.
    entry.strict_name = zip_get_name(zip.get(), index, ZIP_FL_ENC_STRICT);
    zip_stat_t stat;
    zip_stat_index(zip.get(), index, 0, &stat);
    entry.method = stat.comp_method;
    entry.mtime = stat.mtime;
    zip_file_get_external_attributes(zip.get(), index, 0, &entry.opsys, &entry.attributes);
    zip_file_t* file = zip_fopen_index(zip.get(), index, 0);
    if (file == nullptr) {
      archive.error = zip_strerror(zip.get());
      return archive;
    }
    entry.data.resize(stat.size);
    const zip_int64_t got = zip_fread(file, entry.data.data(), stat.size);
    // One more read reaches the end, where libzip compares the CRC.
    char extra;
    const zip_int64_t tail = zip_fread(file, &extra, 1);
    // A short read, or a final read that returns anything but 0 (one more byte, or -1 on a CRC
    // error), fails the entry.
    if (got != static_cast<zip_int64_t>(stat.size) || tail != 0) archive.error = zip_file_strerror(file);
    zip_fclose(file);
    // The first failure ends the walk, so entries holds only the entries read before it.
    if (!archive.error.empty()) return archive;
    archive.entries.push_back(std::move(entry));
  }
  return archive;
}

std::vector<RawHeader> raw_headers(const std::string& bytes) {
  std::vector<RawHeader> headers;
  // Without an archive comment, the end record is exactly the last 22 bytes.
  if (bytes.size() < 22) return headers;
  const std::size_t end_record = bytes.size() - 22;
  // The signature must sit at exactly that spot, so an archive with a comment gives an empty list.
  if (u32(bytes, end_record) != 0x06054b50) return headers;
  const std::uint16_t count = u16(bytes, end_record + 10);
  std::size_t at = u32(bytes, end_record + 16);
  for (std::uint16_t index = 0; index < count; ++index) {
    // A truncated or unsigned header discards the whole result rather than returning part of it.
    if (at + 46 > bytes.size() || u32(bytes, at) != 0x02014b50) return {};
    RawHeader header;
    header.made_by = u16(bytes, at + 4);
    header.needed = u16(bytes, at + 6);
    header.flags = u16(bytes, at + 8);
    header.method = u16(bytes, at + 10);
    header.dos_time = u16(bytes, at + 12);
    header.dos_date = u16(bytes, at + 14);
    const std::uint16_t name_length = u16(bytes, at + 28);
    header.extra_length = u16(bytes, at + 30);
    const std::uint16_t comment_length = u16(bytes, at + 32);
    header.external = u32(bytes, at + 38);
    header.local_offset = u32(bytes, at + 42);
    header.name = bytes.substr(at + 46, name_length);
    const std::size_t local = header.local_offset;
    if (local + 30 > bytes.size() || u32(bytes, local) != 0x04034b50) return {};
    header.local_flags = u16(bytes, local + 6);
    header.local_dos_time = u16(bytes, local + 10);
    header.local_dos_date = u16(bytes, local + 12);
    header.local_extra_length = u16(bytes, local + 28);
    // Skip the 46 fixed bytes plus the variable parts: name 9, extra 0 and comment 0 advance at by
    // 55.
    at += 46 + name_length + header.extra_length + comment_length;
    headers.push_back(std::move(header));
  }
  return headers;
}

OtherReaders read_with_other_readers(const std::string& archive, const std::vector<std::string>& names) {
  const std::string names_file = archive + ".names";
  {
    std::ofstream out(names_file, std::ios::binary);
    for (const std::string& name : names) out << name << '\n';
  }
  // The paths are the tests' own temporary ones, with no quote in them.
  const std::string command = "python3 '" QUILLMARK_SOURCE_DIR "/tests/audit_export/other_readers.py' '" + archive +
                              "' '" + names_file + "' 2>&1";
  OtherReaders result;
  // The command merges stderr into stdout. If popen fails, code stays -1 and output stays empty.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, got);
    const int status = pclose(pipe);
    // A process killed by a signal reports -1.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::remove(names_file.c_str());
  return result;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t count_occurrences(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  // Searching again from one past each match counts overlaps: "aa" in "aaa" counts 2.
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

}  // namespace quillmark::testing
