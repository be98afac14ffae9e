// Archives past the zip format's 16-bit entry count and 32-bit offsets: every one must be
// read whole by the other readers of the machine, and be exactly as large as planned.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audit_export/audit_archive.h"
#include "audit_export/export_plan.h"
#include "export_fixture.h"
#include "shell/volume_room.h"
#include "zip_reading.h"

namespace quillmark::testing {
namespace {

using AuditExportLargeArchive = ExportFixture;

constexpr std::uint64_t kGigabyte = std::uint64_t{1} << 30;

std::uint64_t planned_size(const std::filesystem::path& images, const std::vector<ExportItem>& items) {
  auto plan = plan_export(images, items);
  EXPECT_TRUE(plan.ok());
  return plan ? audit_archive_size(*plan, audit_list(*plan)) : 0;
}

// Around 65,535 entries the end record's count overflows into the zip64 end record.
TEST_F(AuditExportLargeArchive, EntryCountsAroundTheSixteenBitLimitAreReadWhole) {
  constexpr std::size_t kMost = 65536;
  // Links of a few files: the folder costs little more than its names. A file takes
  // fewer than 65,000 links.
  constexpr std::size_t kLinksOfOne = 60000;
  std::vector<ExportItem> items;
  std::vector<std::string> names;
  for (std::size_t index = 0; index < kMost; ++index) {
    const std::string image = std::to_string(index) + ".png";
    const std::filesystem::path first = images / (std::to_string(index - index % kLinksOfOne) + ".png");
    if (index % kLinksOfOne == 0) {
      std::ofstream(first, std::ios::binary) << "a tiny slip";
    } else {
      ASSERT_EQ(::link(first.c_str(), (images / image).c_str()), 0) << image;
    }
    const std::string patient = "病患" + std::to_string(index % 100);
    items.push_back({image, "2024-03-05", "臺大醫院", patient});
    const std::size_t repeat = index / 100;
    names.push_back("1130305" + patient + (repeat == 0 ? "" : "-" + std::to_string(repeat)) + ".png");
  }
  for (const std::size_t count : {std::size_t{65534}, std::size_t{65535}, kMost}) {
    SCOPED_TRACE(std::to_string(count) + " images");
    const std::vector<ExportItem> some(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(count));
    auto exported = export_audit_zip(app.folders, dest, some);
    ASSERT_TRUE(exported.ok()) << exported.error();
    EXPECT_EQ(exported->written, count);
    EXPECT_EQ(std::filesystem::file_size(dest), planned_size(images, some));
    std::vector<std::string> expected(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count));
    expected.push_back("處方箋清單.csv");
    const OtherReaders read = read_with_other_readers(dest, expected);
    EXPECT_EQ(read.code, 0) << read.output;
  }
}

// Four images of 1 GiB put the last entries, the central directory and the end records
// past 4 GiB; those entries carry Chinese names, which a reader checks against the local
// headers. The images are sparse: they cost no disk, and read as zeros.
TEST_F(AuditExportLargeArchive, EntriesPastFourGigabytesAreReadWhole) {
  // The archive itself takes the disk: over 4 GiB for a minute.
  const auto room = shell::volume_room(root);
  ASSERT_TRUE(room.ok()) << room.error();
  if (room->free_bytes < 6 * kGigabyte) GTEST_SKIP() << "less than 6 GiB free in " << root;
  std::vector<ExportItem> items;
  std::vector<std::string> names;
  for (int index = 0; index < 4; ++index) {
    const std::string image = "big" + std::to_string(index) + ".png";
    std::ofstream(images / image, std::ios::binary) << "the start of a large slip";
    std::filesystem::resize_file(images / image, kGigabyte);
    items.push_back({image, "2024-03-05", std::nullopt, "王小明"});
    names.push_back(index == 0 ? "1130305王小明.png" : "1130305王小明-" + std::to_string(index) + ".png");
  }
  for (const char* patient : {"李大華", "陳美玲", "林志明"}) {
    add_image(std::string(patient) + ".png");
    items.push_back({std::string(patient) + ".png", "2024-03-05", "臺大醫院", patient});
    names.push_back(std::string("1130305") + patient + ".png");
  }
  names.push_back("處方箋清單.csv");
  auto exported = export_audit_zip(app.folders, dest, items);
  ASSERT_TRUE(exported.ok()) << exported.error();
  EXPECT_EQ(exported->written, items.size());
  const std::uint64_t size = std::filesystem::file_size(dest);
  EXPECT_GT(size, 4 * kGigabyte);
  EXPECT_EQ(size, planned_size(images, items));
  const OtherReaders read = read_with_other_readers(dest, names);
  EXPECT_EQ(read.code, 0) << read.output;
}

}  // namespace
}  // namespace quillmark::testing
