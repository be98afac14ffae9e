// The destination's room, checked before the first byte of the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audit_export/audit_archive.h"
#include "audit_export/export_plan.h"
#include "audit_export/export_room.h"
#include "export_fixture.h"
#include "shell/volume_room.h"
#include "zip_reading.h"

namespace quillmark::testing {
namespace {

using shell::Json;
using shell::VolumeRoom;
using AuditExportRoom = ExportFixture;

constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
constexpr std::uint64_t kGigabyte = std::uint64_t{1} << 30;

const VolumeRoom kFatStick{64 * kGigabyte, shell::kFatLargestFile, "FAT32"};

TEST(AuditExportRoomCheck, RefusesWhatOneFileOrTheFreeSpaceCannotHold) {
  struct Case {
    std::uint64_t size;
    VolumeRoom room;
    const char* refusal;  // null: it fits
  };
  const Case cases[] = {
      {shell::kFatLargestFile, kFatStick, nullptr},
      {shell::kFatLargestFile + 1, kFatStick,
       "匯出檔案約 4 GB，超過目的地磁碟（FAT32）單一檔案上限 4 GB，請改存到其他磁碟或分批匯出"},
      {4 * kGigabyte + 400 * kMegabyte, kFatStick,
       "匯出檔案約 4.4 GB，超過目的地磁碟（FAT32）單一檔案上限 4 GB，請改存到其他磁碟或分批匯出"},
      // Past the cap and the free space too: the cap is what to tell.
      {5 * kGigabyte,
       {kGigabyte, shell::kFatLargestFile, "FAT"},
       "匯出檔案約 5 GB，超過目的地磁碟（FAT）單一檔案上限 4 GB，請改存到其他磁碟或分批匯出"},
      {40 * kGigabyte, {64 * kGigabyte, std::nullopt, "exFAT"}, nullptr},
      {5 * kMegabyte, {5 * kMegabyte, std::nullopt, "ext4"}, nullptr},
      {5 * kMegabyte + 1, {5 * kMegabyte, std::nullopt, "ext4"}, "目的地磁碟空間不足：需要 6 MB，只剩 5 MB"},
      {2 * kMegabyte, {kMegabyte - 1, std::nullopt, "NTFS"}, "目的地磁碟空間不足：需要 2 MB，只剩 0 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes onto " + c.room.file_system);
    const shell::Status fits = check_room(c.size, c.room);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(fits.ok()) << fits.error();
    } else {
      ASSERT_FALSE(fits.ok());
      EXPECT_EQ(fits.error(), c.refusal);
    }
  }
}

// Five sparse images of 1 GiB: planned at their full size, they cost no disk. The headers
// and the list take the archive past 5 GiB, which the text rounds up.
TEST_F(AuditExportRoom, ArchiveTooLargeForTheVolumeIsRefusedBeforeAnythingIsWritten) {
  std::vector<ExportItem> items;
  for (int index = 0; index < 5; ++index) {
    const std::string image = "big" + std::to_string(index) + ".png";
    std::ofstream(images / image, std::ios::binary) << "the start of a large slip";
    std::filesystem::resize_file(images / image, kGigabyte);
    items.push_back({image, "2024-03-05", std::nullopt, "王小明"});
  }
  auto plan = plan_export(images, items);
  ASSERT_TRUE(plan.ok()) << plan.error();
  const std::uint64_t size = audit_archive_size(*plan, audit_list(*plan));
  const std::string earlier = "an earlier archive";
  struct Case {
    const char* what;
    VolumeRoom room;
    const char* refusal;
  };
  const Case cases[] = {
      {"a FAT32 stick", kFatStick,
       "匯出檔案約 5.1 GB，超過目的地磁碟（FAT32）單一檔案上限 4 GB，請改存到其他磁碟或分批匯出"},
      // A file that is replaced frees its space only after the new one is written.
      {"a disk one byte short", {size - 1, std::nullopt, "ext4"}, "目的地磁碟空間不足：需要 5121 MB，只剩 5120 MB"},
  };
  for (const Case& c : cases) {
    for (const bool over_earlier : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (over_earlier ? ", over an earlier archive" : ", no earlier file"));
      std::filesystem::remove(dest);
      if (over_earlier) std::ofstream(dest, std::ios::binary) << earlier;
      auto written = write_audit_archive(*plan, dest, c.room);
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.error(), c.refusal);
      if (over_earlier) EXPECT_EQ(read_file(dest), earlier);
      // No temporary file beside it either.
      const std::vector<std::string> expected =
          over_earlier ? std::vector<std::string>{"data", "out.zip"} : std::vector<std::string>{"data"};
      EXPECT_EQ(names_in(root), expected);
    }
  }
}

TEST_F(AuditExportRoom, VolumeRoomOfARealFolder) {
  auto room = shell::volume_room(root);
  ASSERT_TRUE(room.ok()) << room.error();
  EXPECT_GT(room->free_bytes, 0u);
  EXPECT_FALSE(room->file_system.empty());
  // Not a FAT volume: the test folders sit on the build machine's own disk.
  EXPECT_FALSE(room->largest_file.has_value()) << room->file_system;

  auto missing = shell::volume_room(root / "no-such-folder");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quillmark::testing
