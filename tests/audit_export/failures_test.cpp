#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "audit_export/audit_archive.h"
#include "audit_export/export_plan.h"
#include "export_fixture.h"
#include "zip_reading.h"

namespace quillmark::testing {
namespace {

using shell::Json;
using AuditExportFailures = ExportFixture;

const char* const kMissing = "原始圖檔遺失，請重新確認後再匯出";

std::vector<std::string> names_of(const ReadArchive& archive) {
  std::vector<std::string> names;
  for (const ReadEntry& entry : archive.entries) names.push_back(entry.name);
  return names;
}

TEST_F(AuditExportFailures, EmptyListIsRefusedBeforeTheDataFolderIsLookedAt) {
  app.folders = shell::fail("unknown path");
  shell::IpcReply reply = export_items(Json::array());
  EXPECT_EQ(reply.error, "沒有可匯出的處方箋");
  EXPECT_FALSE(std::filesystem::exists(dest));

  reply = export_items(Json::array({item("a.jpg", "2024-03-05", nullptr, "王小明")}));
  EXPECT_EQ(reply.error, "unknown path");
  EXPECT_FALSE(std::filesystem::exists(dest));
}

TEST_F(AuditExportFailures, AnyItemFailingTheImageCheckRefusesTheWholeListAndCreatesNothing) {
  add_image("good.jpg");
  std::filesystem::create_directory(images / "folder.jpg");
  std::filesystem::create_symlink(root / "nowhere.jpg", images / "broken.jpg");
  std::filesystem::create_symlink(images / "folder.jpg", images / "linked-folder.jpg");
  add_image("outside.jpg");
  std::filesystem::rename(images / "outside.jpg", data / "outside.jpg");
  ASSERT_EQ(mkfifo((images / "fifo.jpg").c_str(), 0644), 0);
  for (const std::string& bad : std::vector<std::string>{
           "../outside.jpg", "sub\\x.jpg", "", ".", "..", "C:good.jpg", "folder.jpg", "linked-folder.jpg",
           "missing.jpg", "broken.jpg", "fifo.jpg", std::string("good.jpg\0x", 10), (images / "good.jpg").string()}) {
    const Json items =
        Json::array({item("good.jpg", "2024-03-05", nullptr, "王小明"), item(bad, "2024-03-05", nullptr, "王小明"),
                     item("good.jpg", "2024-03-06", nullptr, "王小明")});
    const shell::IpcReply reply = export_items(items);
    EXPECT_EQ(reply.error, kMissing) << bad;
    EXPECT_FALSE(std::filesystem::exists(dest)) << bad;
  }
}

TEST_F(AuditExportFailures, PlanningFailureLeavesAnExistingDestinationUntouched) {
  {
    std::ofstream old(dest, std::ios::binary);
    old << "earlier archive";
  }
  const shell::IpcReply reply = export_items(Json::array({item("missing.jpg", "2024-03-05", nullptr, "王小明")}));
  EXPECT_EQ(reply.error, kMissing);
  EXPECT_EQ(read_file(dest), "earlier archive");
}

TEST_F(AuditExportFailures, ALinkToARegularFilePassesTheImageCheck) {
  add_image("target.png");
  std::filesystem::create_symlink(images / "target.png", images / "link.png");
  const shell::IpcReply reply = export_items(Json::array({item("link.png", "2024-03-05", nullptr, "王小明")}));
  ASSERT_FALSE(reply.failed()) << reply.error;
  EXPECT_EQ(read_zip(dest).entries.at(0).data, read_file((images / "target.png").string()));
}

TEST_F(AuditExportFailures, DestinationThatCannotBeCreatedGivesTheSystemText) {
  add_image("a.jpg");
  dest = (root / "no-such-folder" / "out.zip").string();
  const shell::IpcReply reply = export_items(Json::array({item("a.jpg", "2024-03-05", nullptr, "王小明")}));
  EXPECT_EQ(reply.error, "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(root / "no-such-folder"));
}

TEST_F(AuditExportFailures, WriteFailureGivesTheSystemText) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  add_image("a.jpg");
  dest = "/dev/full";
  const shell::IpcReply reply = export_items(Json::array({item("a.jpg", "2024-03-05", nullptr, "王小明")}));
  EXPECT_EQ(reply.error, "No space left on device (os error 28)");
}

TEST_F(AuditExportFailures, ImageGoneAfterPlanningLeavesTheEarlierImagesWithoutTheList) {
  add_image("a.png", "32x32.png");
  add_image("b.png", "128x128.png");
  add_image("c.png", "128x128@2x.png");
  const std::vector<ExportItem> items = {{"a.png", "2024-03-05", std::nullopt, "王小明"},
                                         {"b.png", "2024-03-05", std::nullopt, "李大華"},
                                         {"c.png", "2024-03-05", std::nullopt, "陳美玲"}};
  auto plan = plan_export(images, items);
  ASSERT_TRUE(plan.ok());
  const std::string third = read_file((images / "c.png").string());
  std::filesystem::remove(images / "b.png");

  auto written = write_audit_archive(*plan, dest);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "原始圖檔讀取失敗");
  const ReadArchive archive = read_zip(dest);
  ASSERT_EQ(archive.error, "");
  EXPECT_EQ(names_of(archive), std::vector<std::string>{"1130305王小明.png"});
  EXPECT_EQ(archive.entries[0].data, read_file((images / "a.png").string()));
  EXPECT_EQ(read_file(dest).find(third), std::string::npos);
}

TEST_F(AuditExportFailures, UnreadableImageThroughTheCommandKeepsThePartialArchive) {
  add_image("a.png");
  // Passes the regular-file check, but reading it fails.
  std::filesystem::create_symlink("/proc/self/mem", images / "b.png");
  const shell::IpcReply reply = export_items(
      Json::array({item("a.png", "2024-03-05", nullptr, "王小明"), item("b.png", "2024-03-05", nullptr, "李大華")}));
  EXPECT_EQ(reply.error, "原始圖檔讀取失敗");
  const ReadArchive archive = read_zip(dest);
  ASSERT_EQ(archive.error, "");
  EXPECT_EQ(names_of(archive), std::vector<std::string>{"1130305王小明.png"});
}

TEST_F(AuditExportFailures, RepeatedEntryNameIsRefusedBeforeAnythingOfItIsWritten) {
  add_image("a.png", "32x32.png");
  add_image("b.png", "128x128.png");
  add_image("c.png", "128x128@2x.png");
  const Json items =
      Json::array({item("a.png", "2024-03-05", nullptr, "王小明"), item("b.png", "2024-03-05", nullptr, "王小明"),
                   item("c.png", "2024-03-05", nullptr, "王小明-1")});
  const shell::IpcReply reply = export_items(items);
  EXPECT_EQ(reply.error, "invalid Zip archive: Duplicate filename");

  const ReadArchive archive = read_zip(dest);
  ASSERT_EQ(archive.error, "");
  EXPECT_EQ(names_of(archive), (std::vector<std::string>{"1130305王小明.png", "1130305王小明-1.png"}));
  EXPECT_EQ(archive.entries[1].data, read_file((images / "b.png").string()));
  const std::string bytes = read_file(dest);
  EXPECT_EQ(count_occurrences(bytes, std::string("PK\x03\x04", 4)), 2u);
  EXPECT_EQ(bytes.find(read_file((images / "c.png").string())), std::string::npos);
  EXPECT_EQ(bytes.find("處方箋清單.csv"), std::string::npos);
}

}  // namespace
}  // namespace quillmark::testing
