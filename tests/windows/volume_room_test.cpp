// The room of a volume as the Windows calls give it.
#include "shell/volume_room.h"

#include <gtest/gtest.h>

#include "windows_test_support.h"

namespace shell {
namespace {

using quillmark::windows_tests::ScratchFolder;

TEST(VolumeRoom, OfAFolderOnTheSystemDiskAndOfOneThatIsNotThere) {
  ScratchFolder scratch;
  const auto room = volume_room(scratch.path());
  ASSERT_TRUE(room) << room.error();
  EXPECT_GT(room->free_bytes, 0u);
  EXPECT_FALSE(room->file_system.empty());
  // The prefix's disk is no FAT volume, so it caps no file.
  EXPECT_FALSE(room->largest_file.has_value()) << room->file_system;

  const auto missing = volume_room(scratch.path() / L"no-such-folder");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error "), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace shell
