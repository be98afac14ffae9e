// An export over an earlier archive: the earlier one stays whole until the new one is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "audit_export/audit_archive.h"
#include "audit_export/export_plan.h"
#include "export_fixture.h"
#include "private_tmpfs.h"
#include "replacement_faults.h"
#include "shell/sys_error.h"
#include "zip_reading.h"

namespace quillmark::testing {
namespace {

using shell::Json;
using AuditExportReplacement = ExportFixture;

Json entry_names(const std::string& path) {
  const ReadArchive archive = read_zip(path);
  if (!archive.error.empty()) return archive.error;
  Json names = Json::array();
  for (const ReadEntry& entry : archive.entries) names.push_back(entry.name);
  return names;
}

// A disk too full for the new archive must not cost the old one: the export is refused
// before it writes, and a disk that fills while writing (the room not known) leaves the
// old one too. The destination folder is a 256 KiB tmpfs seen only by a child process;
// the images stay on the ordinary disk.
TEST_F(AuditExportReplacement, FullDiskKeepsTheEarlierArchiveAndAnExportWithRoomReplacesIt) {
  add_image("small.png");
  {
    // Random bytes, so that nothing along the way makes them smaller than the tmpfs.
    std::mt19937 random(7);
    std::string big(1 << 20, '\0');
    for (char& c : big) c = static_cast<char>(random());
    std::ofstream(images / "big.png", std::ios::binary) << big;
  }
  const std::filesystem::path small = root / "small";
  std::filesystem::create_directory(small);
  dest = (small / "audit.zip").string();

  const auto run = testing_support::run_on_small_tmpfs(small, "256k", [&] {
    Json report;
    report["first"] = export_items(Json::array({item("small.png", "2024-03-05", nullptr, "王小明")})).error;
    const std::string earlier = read_file(dest);
    if (auto room = shell::volume_room(small)) {
      report["room"] = {room->file_system, room->free_bytes, room->largest_file.has_value()};
    }
    const Json both = Json::array(
        {item("small.png", "2024-03-05", nullptr, "王小明"), item("big.png", "2024-03-05", nullptr, "李大華")});
    report["full"] = export_items(both).error;
    report["full_kept"] = read_file(dest) == earlier;
    auto plan = plan_export(images, *read_export_items(both));
    auto unchecked = write_audit_archive(*plan, dest, std::nullopt);
    report["unchecked"] = unchecked ? "" : unchecked.error();
    report["kept"] = read_file(dest) == earlier;
    report["kept_entries"] = entry_names(dest);
    report["after_full"] = names_in(small);
    report["with_room"] = export_items(Json::array({item("small.png", "2024-03-06", nullptr, "陳美玲")})).error;
    report["replaced_entries"] = entry_names(dest);
    report["after_room"] = names_in(small);
    return report.dump();
  });
  if (!run.ran) GTEST_SKIP() << "no private mount namespace with a tmpfs: " << run.text;
  const Json report = Json::parse(run.text, nullptr, false);
  ASSERT_TRUE(report.is_object()) << run.text;
  EXPECT_EQ(report["first"], "");
  const Json room = report["room"];
  ASSERT_TRUE(room.is_array()) << run.text;
  EXPECT_EQ(room[0], "tmpfs");
  EXPECT_LE(room[1].get<std::uint64_t>(), 256u * 1024u);
  EXPECT_GT(room[1].get<std::uint64_t>(), 200u * 1024u);  // the first archive is small
  EXPECT_EQ(room[2], false);
  EXPECT_EQ(report["full"], "目的地磁碟空間不足：需要 2 MB，只剩 0 MB");
  EXPECT_EQ(report["full_kept"], true);
  EXPECT_EQ(report["unchecked"], "No space left on device (os error 28)");
  EXPECT_EQ(report["kept"], true);
  EXPECT_EQ(report["kept_entries"], Json::array({"1130305王小明.png", "處方箋清單.csv"}));
  EXPECT_EQ(report["after_full"], Json::array({"audit.zip"}));
  EXPECT_EQ(report["with_room"], "");
  EXPECT_EQ(report["replaced_entries"], Json::array({"1130306陳美玲.png", "處方箋清單.csv"}));
  EXPECT_EQ(report["after_room"], Json::array({"audit.zip"}));
}

// A destination reached through a link: the link stays, and the file it names is replaced
// with its permissions kept.
TEST_F(AuditExportReplacement, ReplacesTheFileALinkNamesAndKeepsItsPermissions) {
  add_image("a.png");
  const std::filesystem::path elsewhere = root / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  std::ofstream(elsewhere / "real.zip", std::ios::binary) << "an earlier archive";
  ASSERT_EQ(::chmod((elsewhere / "real.zip").c_str(), 0640), 0);
  std::filesystem::create_symlink(elsewhere / "real.zip", root / "link.zip");
  dest = (root / "link.zip").string();

  const shell::IpcReply reply = export_items(Json::array({item("a.png", "2024-03-05", nullptr, "王小明")}));
  ASSERT_FALSE(reply.failed()) << reply.error;
  EXPECT_TRUE(std::filesystem::is_symlink(root / "link.zip"));
  EXPECT_EQ(entry_names((elsewhere / "real.zip").string()), Json::array({"1130305王小明.png", "處方箋清單.csv"}));
  struct stat info {};
  ASSERT_EQ(::stat((elsewhere / "real.zip").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{"real.zip"});
  EXPECT_EQ(names_in(root), (std::vector<std::string>{"data", "elsewhere", "link.zip"}));
}

// An export over an earlier one into a folder of its own, with an earlier archive there.
class AuditExportDurability : public ExportFixture {
 protected:
  void SetUp() override {
    ExportFixture::SetUp();
    add_image("a.png");
    out = root / "out";
    std::filesystem::create_directory(out);
    dest = (out / "audit.zip").string();
    ASSERT_FALSE(export_items(Json::array({item("a.png", "2024-03-05", nullptr, "王小明")})).failed());
    earlier = read_file(dest);
  }

  shell::IpcReply export_again() { return export_items(Json::array({item("a.png", "2024-03-06", nullptr, "陳美玲")})); }

  std::filesystem::path out;
  std::string earlier;
};

const Json kEarlierEntries = Json::array({"1130305王小明.png", "處方箋清單.csv"});
const Json kNewEntries = Json::array({"1130306陳美玲.png", "處方箋清單.csv"});

// The archive's bytes are on the disk before it takes the destination's name, and that
// name is on the disk before the export answers.
TEST_F(AuditExportDurability, FlushesTheArchiveBeforeItTakesTheDestinationsNameAndThenTheFolder) {
  ReplacementFaults steps;
  const shell::IpcReply reply = export_again();
  ASSERT_FALSE(reply.failed()) << reply.error;
  using enum ReplacementStep;
  EXPECT_EQ(steps.calls, (std::vector<ReplacementStep>{flush, close, move, sync_folder}));
  EXPECT_EQ(steps.moved_to, std::filesystem::path(dest));
  EXPECT_EQ(entry_names(dest), kNewEntries);
}

// Every step that makes the new archive durable is checked. Up to the rename a failure
// leaves the earlier archive and no temporary file; after it, the new archive is the
// only copy and stays in place, and the export still fails.
TEST_F(AuditExportDurability, AFailedStepFailsTheExportWithTheSystemsText) {
  using enum ReplacementStep;
  struct Case {
    ReplacementStep failing;
    std::vector<ReplacementStep> calls;
    bool new_in_place;
  };
  const Case cases[] = {
      {flush, {flush, close}, false},
      {close, {flush, close}, false},
      {move, {flush, close, move}, false},
      {sync_folder, {flush, close, move, sync_folder}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(step_name(c.failing));
    std::ofstream(dest, std::ios::binary | std::ios::trunc) << earlier;
    ReplacementFaults steps;
    steps.fail(c.failing, shell::os_error_text(EIO));
    const shell::IpcReply reply = export_again();
    ASSERT_TRUE(reply.failed());
    EXPECT_EQ(reply.error, "Input/output error (os error 5)");
    EXPECT_EQ(steps.calls, c.calls);
    EXPECT_EQ(entry_names(dest), c.new_in_place ? kNewEntries : kEarlierEntries);
    EXPECT_EQ(names_in(out), std::vector<std::string>{"audit.zip"});
  }
}

// The temporary name beside the destination takes 26 bytes more than its name; a name
// that the folder takes must not fail for want of them. "稽" is three bytes of UTF-8.
TEST_F(AuditExportReplacement, ADestinationNameAtTheFoldersLimitIsExported) {
  add_image("a.png");
  const std::filesystem::path out = root / "out";
  std::string chinese;
  for (int i = 0; i < 82; ++i) chinese += "稽";
  for (const std::string& name : {chinese + ".zip", chinese + "12345.zip"}) {  // 250 and 255 bytes
    SCOPED_TRACE(name.size());
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
    dest = (out / name).string();
    for (const char* patient : {"王小明", "陳美玲"}) {  // a new archive, then one over it
      const shell::IpcReply reply = export_items(Json::array({item("a.png", "2024-03-05", nullptr, patient)}));
      ASSERT_FALSE(reply.failed()) << reply.error;
      EXPECT_EQ(entry_names(dest), Json::array({std::string("1130305") + patient + ".png", "處方箋清單.csv"}));
      EXPECT_EQ(names_in(out), std::vector<std::string>{name});
    }
  }
}

}  // namespace
}  // namespace quillmark::testing
