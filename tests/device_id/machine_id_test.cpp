/*
 * Tests read_machine_id on files in a scratch folder. It is given candidate paths in order and
 * reads the first readable one. It trims Unicode white space and trailing NUL bytes, and it
 * refuses bytes that are not UTF-8. When no candidate can be read, it reports the first
 * candidate's system error. The last test ties get_device_id to the real candidate paths and
 * checks that two calls agree with a direct read.
 */
#include "platform/linux/machine_id.h"

#include <gtest/gtest.h>

#include "device_id/device_id.h"
#include "scratch_folder.h"

namespace quillmark {
namespace {

namespace fs = std::filesystem;
using shell::platform::read_machine_id;

using MachineIdTest = testing::ScratchFolderTest;

TEST_F(MachineIdTest, TrimsWhiteSpaceAndKeepsTheRest) {
  // Only the ends are trimmed, including U+3000 and U+00A0. Inner blanks, letter case and format
  // characters such as U+200B stay.
  const std::pair<std::string, std::string> cases[] = {
      {"3d1219c7c4c5404aaa1f6d2a48adfda4\n", "3d1219c7c4c5404aaa1f6d2a48adfda4"},
      {" \t\r\nAbC-dEf\u3000\u00A0\n", "AbC-dEf"},
      {"a b\n", "a b"},
      {"\u200Bid\n", "\u200Bid"},
      {"", ""},
      {" \n\n", ""},
  };
  for (const auto& [content, expected] : cases) {
    const auto result = read_machine_id({write("machine-id", content)});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), expected);
  }
}

// The registry's value loses its trailing NUL units (see machine_guid_test.cpp); the
// file's bytes follow the same rule, so that both systems give one identity.
TEST_F(MachineIdTest, DropsTrailingNulBytesLikeTheRegistryValue) {
  // Trailing NULs go even with a line break before them, so white space and NULs are stripped
  // together. An inner NUL stays.
  const std::pair<std::string, std::string> cases[] = {
      {std::string("3d1219c7\0", 9), "3d1219c7"},
      {std::string("3d1219c7\n\0\0", 11), "3d1219c7"},
      {std::string("\0\0", 2), ""},
      {std::string("ab\0cd\n", 6), std::string("ab\0cd", 5)},  // an inner NUL stays
  };
  for (const auto& [content, expected] : cases) {
    const auto result = read_machine_id({write("machine-id", content)});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), expected) << ::testing::PrintToString(content);
  }
}

TEST_F(MachineIdTest, ReadsAfreshAtEveryCall) {
  const auto path = write("machine-id", "first\n");
  EXPECT_EQ(read_machine_id({path}).value(), "first");
  // The same path with new contents gives the new value.
  write("machine-id", "second\n");
  EXPECT_EQ(read_machine_id({path}).value(), "second");
}

TEST_F(MachineIdTest, FallsBackToTheNextCandidate) {
  const auto fallback = write("dbus-machine-id", "from-dbus\n");
  EXPECT_EQ(read_machine_id({folder_ / "missing", fallback}).value(), "from-dbus");
  // A directory cannot be read, so it is skipped like a missing file.
  EXPECT_EQ(read_machine_id({folder_, fallback}).value(), "from-dbus");
  // The first readable one wins, even when empty.
  EXPECT_EQ(read_machine_id({write("machine-id", "\n"), fallback}).value(), "");
}

TEST_F(MachineIdTest, ReportsTheFirstCandidatesSystemError) {
  // When every candidate fails, the first one's error is reported as the strerror text followed by
  // the errno number.
  EXPECT_EQ(read_machine_id({folder_ / "missing", folder_ / "also-missing"}).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(read_machine_id({folder_, folder_ / "missing"}).error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_machine_id({write("file", "x") / "below-a-file"}).error(), "Not a directory (os error 20)");
}

TEST_F(MachineIdTest, RefusesBytesThatAreNotUtf8) {
  // Each string is malformed UTF-8 in its own way, and all of them give the same EILSEQ text.
  for (const std::string bytes : {"ab\xff\n", "\xc0\xaf", "\xed\xa0\x80", "\xe4\xb8"}) {
    EXPECT_EQ(read_machine_id({write("machine-id", bytes)}).error(),
              "Invalid or incomplete multibyte or wide character (os error 84)");
  }
}

TEST(DeviceIdTest, ReadsTheSystemMachineId) {
  EXPECT_EQ(shell::platform::machine_id_paths(),
            (std::vector<fs::path>{"/etc/machine-id", "/var/lib/dbus/machine-id"}));
  const auto direct = read_machine_id(shell::platform::machine_id_paths());
  const auto first = get_device_id();
  const auto second = get_device_id();

  ASSERT_EQ(first.ok(), direct.ok());
  EXPECT_EQ(first.ok() ? first.value() : first.error(), direct.ok() ? direct.value() : direct.error());
  EXPECT_EQ(second.ok() ? second.value() : second.error(), first.ok() ? first.value() : first.error());
  // A real id is non-empty and has no ASCII blanks left at either end or inside.
  if (first.ok()) {
    EXPECT_FALSE(first.value().empty());
    EXPECT_EQ(first.value().find_first_of(" \t\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace quillmark
