/*
 * Tests embedded-file lookup, decompression and content types, using Brotli data compressed by the
 * test itself. Lookup must match the path exactly, and each read must decompress the whole file
 * again. Damaged data must give no result.
 */
#include "shell/embedded_files.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

namespace {

shell::Bytes compress(const std::string& plain) {
  // BrotliEncoderCompress overwrites size with the real compressed length, so the buffer is cut to
  // it afterwards.
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  shell::Bytes out(size);
  BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data());
  out.resize(size);
  return out;
}

TEST(EmbeddedFiles, LookupIsExactAndDecompressesEveryTime) {
  std::string page = "<!doctype html><title>x</title>";
  std::string script(300000, 'a');  // larger than one decoder chunk
  auto page_data = compress(page);
  auto script_data = compress(script);
  const shell::EmbeddedFile files[] = {
      {"/index.html", page_data.data(), page_data.size(), true},
      {"/main-ABC.js", script_data.data(), script_data.size(), true},
  };
  // Lookup is case-sensitive, needs the leading slash and does no trimming.
  EXPECT_EQ(shell::find_embedded(files, "/INDEX.html"), nullptr);
  EXPECT_EQ(shell::find_embedded(files, "index.html"), nullptr);
  EXPECT_EQ(shell::find_embedded(files, "/index.html "), nullptr);
  const auto* found = shell::find_embedded(files, "/main-ABC.js");
  ASSERT_NE(found, nullptr);
  // Reading twice must give the same full text, so a read leaves the stored data as it was.
  for (int round = 0; round < 2; ++round) {
    auto plain = shell::read_embedded(*found);
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(plain->begin(), plain->end()), script);
  }
}

TEST(EmbeddedFiles, DamagedDataGivesNothing) {
  const std::uint8_t junk[] = {0xff, 0x00, 0x13, 0x37};
  shell::EmbeddedFile file{"/x.js", junk, sizeof junk, true};
  EXPECT_FALSE(shell::read_embedded(file));
}

TEST(EmbeddedFiles, ContentTypesByExtension) {
  // The type follows the final extension in any letter case. A dot in a folder name does not
  // count, and no extension falls back to octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},         {"/main-N4ETMBP2.js", "text/javascript"},
      {"/styles-6I2NI6D2.css", "text/css"}, {"/favicon.ico", "image/x-icon"},
      {"/media/font.woff2", "font/woff2"},  {"/media/font.woff", "font/woff"},
      {"/media/font.ttf", "font/ttf"},      {"/media/font.svg", "image/svg+xml"},
      {"/media/font.eot", "application/vnd.ms-fontobject"},
      {"/images/A.JPG", "image/jpeg"},      {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(shell::content_type_for(path), type) << path;
}

}  // namespace
