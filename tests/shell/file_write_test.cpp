// A file that replaces another only once it is whole, on real files.
#include "shell/file_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace shell {
namespace {

using ReplacingFileWriterTest = quillmark::testing::ScratchFolderTest;

using quillmark::testing::names_in;
using quillmark::testing::read_all;

TEST_F(ReplacingFileWriterTest, TheTargetChangesOnlyAtCommit) {
  const auto target = write("archive.zip", "old bytes");
  {
    auto file = ReplacingFileWriter::create(target);
    ASSERT_TRUE(file.ok()) << file.error();
    const auto temporary = file->temporary_path();
    EXPECT_EQ(temporary.parent_path(), folder_);
    EXPECT_TRUE(std::regex_match(temporary.filename().string(), std::regex(R"(\.archive\.zip\.[0-9a-f]{16}\.partial)")))
        << temporary;
    ASSERT_TRUE(file->write("new bytes").ok());
    EXPECT_EQ(read_all(target), "old bytes");
  }  // dropped without commit
  EXPECT_EQ(read_all(target), "old bytes");
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"archive.zip"});

  auto file = ReplacingFileWriter::create(target);
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file->write("new bytes").ok());
  ASSERT_TRUE(file->seek(0, SeekableFileWriter::From::start).ok());
  ASSERT_TRUE(file->write("N").ok());
  ASSERT_TRUE(file->commit().ok());
  EXPECT_EQ(read_all(target), "New bytes");
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"archive.zip"});
}

TEST_F(ReplacingFileWriterTest, ANewTargetAppearsOnlyAtCommit) {
  const auto target = folder_ / "new.zip";
  auto file = ReplacingFileWriter::create(target);
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file->write("bytes").ok());
  EXPECT_FALSE(std::filesystem::exists(target));
  ASSERT_TRUE(file->commit().ok());
  EXPECT_EQ(read_all(target), "bytes");
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"new.zip"});
}

// The rename itself can fail: a folder took the target's place in the meantime.
TEST_F(ReplacingFileWriterTest, AFailedRenameRemovesTheTemporaryFile) {
  const auto target = folder_ / "archive.zip";
  auto file = ReplacingFileWriter::create(target);
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file->write("bytes").ok());
  std::filesystem::create_directories(target / "inside");
  const auto committed = file->commit();
  ASSERT_FALSE(committed.ok());
  EXPECT_EQ(committed.error(), "Is a directory (os error 21)");
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"archive.zip"});
  EXPECT_EQ(names_in(target), std::vector<std::string>{"inside"});
}

// What is not a regular file is written in place, with the system's own failures.
TEST_F(ReplacingFileWriterTest, WhatIsNotARegularFileIsOpenedInPlace) {
  std::filesystem::create_directory(folder_ / "folder");
  auto folder = ReplacingFileWriter::create(folder_ / "folder");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
  if (std::filesystem::exists("/dev/null")) {
    auto device = ReplacingFileWriter::create("/dev/null");
    ASSERT_TRUE(device.ok()) << device.error();
    EXPECT_TRUE(device->temporary_path().empty());
    ASSERT_TRUE(device->write("bytes").ok());
    ASSERT_TRUE(device->commit().ok());
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  }
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"folder"});
}

std::string repeated(std::string_view unit, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

// The temporary name fits wherever the target's name fits: cut short at the limit, and
// never inside a character. "稽" is three bytes of UTF-8.
TEST(HiddenName, CutsTheNameAtACharacterBoundaryToFitTheLimit) {
  const std::string partial = ".0123456789abcdef.partial";  // 25 bytes after the name
  const std::string copy = ".tmp-XXXXXX";                   // 11 bytes after the name
  struct Case {
    std::string name;
    std::size_t name_max;
    std::string suffix;
    std::string kept;
  };
  const Case cases[] = {
      {repeated("a", 229), 255, partial, repeated("a", 229)},  // 255 bytes in all: fits
      {repeated("a", 230), 255, partial, repeated("a", 229)},
      {repeated("a", 254), 255, partial, repeated("a", 229)},
      {repeated("a", 255), 255, partial, repeated("a", 229)},
      {repeated("a", 254), 1530, partial, repeated("a", 254)},  // a folder that takes longer names
      {repeated("稽", 76), 255, partial, repeated("稽", 76)},   // 228 bytes: fits
      {repeated("稽", 77), 255, partial, repeated("稽", 76)},   // 229 would split the 77th
      {"a" + repeated("稽", 76), 255, partial, "a" + repeated("稽", 76)},
      {"ab" + repeated("稽", 76), 255, partial, "ab" + repeated("稽", 75)},
      {repeated("稽", 81), 255, copy, repeated("稽", 81)},  // 243 bytes: fits
      {repeated("稽", 82) + ".zip", 255, copy, repeated("稽", 81)},
      {"settings.json", 20, copy, "settings"},
      {"settings.json", 10, copy, ""},  // no room at all: the system refuses it by its own text
  };
  for (const Case& c : cases) {
    const std::string name = hidden_name(c.name, c.suffix, c.name_max);
    EXPECT_EQ(name, "." + c.kept + c.suffix) << c.name.size() << " bytes, limit " << c.name_max;
  }
}

}  // namespace
}  // namespace shell
