/*
 * Drives the audit export through its failure paths and checks that each one gives the expected
 * reply text and leaves the file system as it was. Most tests go through the fixture's
 * export_items command with JSON items. Others call plan_export and then write_audit_archive
 * directly, so that an image can be removed or made unreadable between the two steps. One test
 * drives StoredZipWriter alone. Results are read back with read_zip, read_file and names_in, and
 * are compared byte for byte against an earlier archive wherever one was placed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "audit_export/audit_archive.h"
#include "audit_export/export_plan.h"
#include "audit_export/stored_zip_writer.h"
#include "export_fixture.h"
#include "shell/file_write.h"
#include "zip_reading.h"

namespace quillmark::testing {
namespace {

using shell::Json;
using AuditExportFailures = ExportFixture;

// Expected reply for every item that fails the image check, whether the file is absent, is not a
// regular file, or is named outside the images folder.
const char* const kMissing = "原始圖檔遺失，請重新確認後再匯出";

// Keeps archive order, so a comparison checks both which entries the reader found and their order.
std::vector<std::string> names_of(const ReadArchive& archive) {
  std::vector<std::string> names;
  for (const ReadEntry& entry : archive.entries) names.push_back(entry.name);
  return names;
}

TEST_F(AuditExportFailures, EmptyListIsRefusedBeforeTheDataFolderIsLookedAt) {
  // The data folders fail in both calls. The empty list still gets its own refusal, so the count
  // is checked first, and the one-item list returns the folder lookup's text unchanged.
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
  // outside.jpg really exists one level up, so "../outside.jpg" is refused for its path and not
  // for being absent.
  std::filesystem::rename(images / "outside.jpg", data / "outside.jpg");
  // A FIFO exists but is not a regular file, so the image check must refuse it before anything
  // tries to read it.
  ASSERT_EQ(mkfifo((images / "fifo.jpg").c_str(), 0644), 0);
  // Each bad name sits between two good items, so a check of only the first or last item would not
  // pass. The explicit length of 10 keeps the bytes after the NUL.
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
  // Planning refuses before the destination is opened, so the earlier bytes survive.
  const shell::IpcReply reply = export_items(Json::array({item("missing.jpg", "2024-03-05", nullptr, "王小明")}));
  EXPECT_EQ(reply.error, kMissing);
  EXPECT_EQ(read_file(dest), "earlier archive");
}

TEST_F(AuditExportFailures, ALinkToARegularFilePassesTheImageCheck) {
  add_image("target.png");
  // The check follows the link, and the stored entry holds the target's bytes.
  std::filesystem::create_symlink(images / "target.png", images / "link.png");
  const shell::IpcReply reply = export_items(Json::array({item("link.png", "2024-03-05", nullptr, "王小明")}));
  ASSERT_FALSE(reply.failed()) << reply.error;
  EXPECT_EQ(read_zip(dest).entries.at(0).data, read_file((images / "target.png").string()));
}

TEST_F(AuditExportFailures, DestinationThatCannotBeCreatedGivesTheSystemText) {
  add_image("a.jpg");
  dest = (root / "no-such-folder" / "out.zip").string();
  const shell::IpcReply reply = export_items(Json::array({item("a.jpg", "2024-03-05", nullptr, "王小明")}));
  // Opening in a folder that does not exist fails with the system text for ENOENT, and the folder
  // is not created along the way.
  EXPECT_EQ(reply.error, "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists(root / "no-such-folder"));
}

TEST_F(AuditExportFailures, WriteFailureGivesTheSystemText) {
  // /dev/full accepts the open but fails writes with ENOSPC, so the reported text comes from
  // writing, not from opening.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  add_image("a.jpg");
  dest = "/dev/full";
  const shell::IpcReply reply = export_items(Json::array({item("a.jpg", "2024-03-05", nullptr, "王小明")}));
  EXPECT_EQ(reply.error, "No space left on device (os error 28)");
}

// Every failure once the archive is begun: each runs once with no file at the
// destination and once over an earlier archive, which must come through byte for byte.
TEST_F(AuditExportFailures, FailureWhileWritingLeavesTheDestinationAsItWasAndNoTemporaryFile) {
  add_image("a.png", "32x32.png");
  add_image("b.png", "128x128.png");
  add_image("c.png", "128x128@2x.png");
  // Passes the regular-file check, but reading it fails.
  std::filesystem::create_symlink("/proc/self/mem", images / "unreadable.png");
  // Begins like a zip end record, so any truncation or rewrite of the destination would change
  // bytes that are compared whole.
  const std::string earlier = "PK\x05\x06 an earlier archive, kept whole";
  struct Case {
    const char* what;
    std::vector<ExportItem> items;
    const char* remove_after_planning;  // an image deleted between planning and writing
    const char* error;
  };
  const Case cases[] = {
      {"image gone after planning",
       {{"a.png", "2024-03-05", std::nullopt, "王小明"},
        {"b.png", "2024-03-05", std::nullopt, "李大華"},
        {"c.png", "2024-03-05", std::nullopt, "陳美玲"}},
       "b.png",
       "原始圖檔讀取失敗"},
      {"unreadable image",
       {{"a.png", "2024-03-05", std::nullopt, "王小明"}, {"unreadable.png", "2024-03-05", std::nullopt, "李大華"}},
       nullptr,
       "原始圖檔讀取失敗"},
      // Numbering looks at stems only, so the third name repeats the second.
      {"repeated entry name",
       {{"a.png", "2024-03-05", std::nullopt, "王小明"},
        {"b.png", "2024-03-05", std::nullopt, "王小明"},
        {"c.png", "2024-03-05", std::nullopt, "王小明-1"}},
       nullptr,
       "invalid Zip archive: Duplicate filename"},
  };
  for (const Case& c : cases) {
    for (const bool over_earlier : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (over_earlier ? ", over an earlier archive" : ", no earlier file"));
      std::filesystem::remove(dest);
      if (over_earlier) std::ofstream(dest, std::ios::binary) << earlier;
      // Put back each round because the first case deletes b.png after planning.
      add_image("b.png", "128x128.png");
      auto plan = plan_export(images, c.items);
      // Planning must succeed in every case, so each failure is one that only the writing step
      // meets.
      ASSERT_TRUE(plan.ok()) << plan.error();
      if (c.remove_after_planning != nullptr) std::filesystem::remove(images / c.remove_after_planning);

      // std::nullopt passes no volume room, so no room check can refuse before writing begins.
      auto written = write_audit_archive(*plan, dest, std::nullopt);
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.error(), c.error);
      if (over_earlier) {
        EXPECT_TRUE(read_file(dest) == earlier) << "the earlier archive changed";
      } else {
        EXPECT_FALSE(std::filesystem::exists(dest));
      }
      // Proves no temporary file is left: root holds only data, plus out.zip when an earlier
      // archive was placed there.
      const std::vector<std::string> expected =
          over_earlier ? std::vector<std::string>{"data", "out.zip"} : std::vector<std::string>{"data"};
      EXPECT_EQ(names_in(root), expected);
    }
  }
}

TEST_F(AuditExportFailures, FailureThroughTheCommandLeavesAnEarlierArchive) {
  add_image("a.png");
  add_image("b.png", "128x128.png");
  const std::string earlier = "an earlier archive";
  std::ofstream(dest, std::ios::binary) << earlier;
  std::filesystem::create_symlink("/proc/self/mem", images / "c.png");
  // c.png fails to read only after a.png and b.png have been added, so a partly written archive
  // must still not replace the earlier one.
  const shell::IpcReply reply = export_items(
      Json::array({item("a.png", "2024-03-05", nullptr, "王小明"), item("b.png", "2024-03-05", nullptr, "李大華"),
                   item("c.png", "2024-03-05", nullptr, "陳美玲")}));
  EXPECT_EQ(reply.error, "原始圖檔讀取失敗");
  EXPECT_TRUE(read_file(dest) == earlier) << "the earlier archive changed";
  EXPECT_EQ(names_in(root), (std::vector<std::string>{"data", "out.zip"}));
}

// The writer on its own: a repeated name, or one too long for its 16-bit length, is refused
// before anything of that entry reaches the file, and a writer dropped unfinished still
// closes the archive over what it added.
TEST_F(AuditExportFailures, WriterRefusesARepeatedOrOverlongNameBeforeWritingAnythingOfIt) {
  // The two accepted entries get 300 bytes of data each, and third is marker text whose absence
  // from the file proves a refused entry wrote nothing.
  const std::string first(300, 'a'), second(300, 'b'), third = "bytes of the refused entry";
  {
    auto file = shell::SeekableFileWriter::create(dest);
    ASSERT_TRUE(file.ok()) << file.error();
    {
      auto zip = StoredZipWriter::over(*file);
      ASSERT_TRUE(zip.ok()) << zip.error();
      auto put = [&](const std::string& name, const std::string& bytes) {
        auto added = (*zip)->add_entry(name, bytes);
        return added ? std::string() : added.error();
      };
      EXPECT_EQ(put("王小明.png", first), "");
      EXPECT_EQ(put("王小明-1.png", second), "");
      EXPECT_EQ(put("王小明-1.png", third), "invalid Zip archive: Duplicate filename");
      // 65,536 bytes is one more than a 16-bit name length can hold.
      EXPECT_EQ(put(std::string(65536, 'x'), third), "invalid Zip archive: entry name too long");
    }
    // The inner scope has already dropped the writer, which finished the archive over the two
    // accepted entries before the file is closed.
    ASSERT_TRUE(file->close().ok());
  }
  const ReadArchive archive = read_zip(dest);
  ASSERT_EQ(archive.error, "");
  EXPECT_EQ(names_of(archive), (std::vector<std::string>{"王小明.png", "王小明-1.png"}));
  EXPECT_EQ(archive.entries[1].data, second);
  const std::string bytes = read_file(dest);
  // Exactly two local header signatures, so neither refused entry got a header.
  EXPECT_EQ(count_occurrences(bytes, std::string("PK\x03\x04", 4)), 2u);
  EXPECT_EQ(bytes.find(third), std::string::npos);
}

}  // namespace
}  // namespace quillmark::testing
