// The shell's one whole-file reader, on real files.
#include "shell/file_read.h"

#include <gtest/gtest.h>

#include "scratch_folder.h"

namespace shell {
namespace {

using FileReadTest = quillmark::testing::ScratchFolderTest;

TEST_F(FileReadTest, ReadsWholeFilesOfEverySize) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{3 << 20}}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    const auto path = write("file", bytes);
    EXPECT_EQ(read_file_text(path).value(), bytes) << size;
    EXPECT_EQ(read_file_bytes(path).value(), Bytes(bytes.begin(), bytes.end())) << size;
  }
}

// Files whose size the system does not know beforehand are read to their end.
TEST_F(FileReadTest, ReadsFilesThatClaimNoSize) {
  const auto status = read_file_text("/proc/self/status");
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_NE(status.value().find("Name:"), std::string::npos);
  EXPECT_NE(status.value().find("VmRSS:"), std::string::npos);
}

TEST_F(FileReadTest, OneBufferServesFilesOfChangingSizes) {
  FileBuffer buffer;
  ASSERT_TRUE(read_whole_file(write("large", std::string(100000, 'L')), buffer).ok());
  EXPECT_EQ(buffer.size(), 100000u);
  ASSERT_TRUE(read_whole_file(write("small", "small"), buffer).ok());
  EXPECT_EQ(buffer.text(), "small");
  EXPECT_FALSE(read_whole_file(folder_ / "missing", buffer).ok());
  EXPECT_EQ(buffer.size(), 0u);  // nothing of an earlier file is left to be taken for this one
}

TEST_F(FileReadTest, FailsWithTheSystemsText) {
  EXPECT_EQ(read_file_text(folder_ / "missing").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file_bytes(folder_).error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_file_text(write("file", "x") / "below").error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace shell
