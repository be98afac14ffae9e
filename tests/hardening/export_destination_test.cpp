// The audit export refuses a destination that would overwrite what it exports.
#include <gtest/gtest.h>

#include <map>

#include "hardening_support.h"

namespace {

using namespace hardening;
using testing_support::DevhostProcess;

constexpr const char* kInsideText = "匯出檔不能存放在本程式的資料夾內，請選擇其他位置";
constexpr const char* kInvalidText = "匯出檔的路徑無效，請重新選擇存放位置";

// Every file below `root` with its bytes, links as their targets.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_symlink()) {
      files[it->path().string()] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      files[it->path().string()] = read_all(it->path());
    }
  }
  return files;
}

class ExportDestination : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<DevhostProcess>(home.path);
    data = host->data_dir();
    config = host->config_dir();
    write_all(data / "images" / "slip.jpg", "jpeg bytes of the slip");
    write_all(data / "settings.json", R"({"settings": {"pharmacy_name": "甲"}})");
    ASSERT_EQ(host->call("plugin:sql|load", {{"db", "sqlite:quillmark.db"}}).status, 200);
    ASSERT_EQ(
        host->call("plugin:sql|execute",
                   {{"db", "sqlite:quillmark.db"}, {"query", "CREATE TABLE kept (v TEXT)"}, {"values", Json::array()}})
            .status,
        200);
    fs::create_directories(home.path / "elsewhere");
  }

  testing_support::HttpAnswer export_to(const std::string& dest) {
    Json items =
        Json::array({{{"image_path", "slip.jpg"}, {"dispense_date", "2024-03-05"}, {"patient_name", "王小明"}}});
    return host->call("export_audit_zip", {{"destPath", dest}, {"items", items}});
  }

  TempHome home{"quillmark-export-dest"};
  std::unique_ptr<DevhostProcess> host;
  fs::path data, config;
};

TEST_F(ExportDestination, RefusesTheApplicationsOwnFilesHoweverNamed) {
  const fs::path elsewhere = home.path / "elsewhere";
  fs::create_symlink(data / "images" / "slip.jpg", elsewhere / "to-slip.zip");
  fs::create_symlink(config / "quillmark.db", elsewhere / "to-db.zip");
  fs::create_symlink(data / "images" / "new.zip", elsewhere / "dangling.zip");
  fs::create_symlink(data, elsewhere / "data-folder");
  fs::create_symlink(data / "settings.json", elsewhere / "to-settings.zip");
  // Hard links: another name of the same file, which no path text gives away.
  fs::create_hard_link(data / "images" / "slip.jpg", elsewhere / "slip-link.zip");
  fs::create_hard_link(config / "quillmark.db", elsewhere / "db-link.zip");
  fs::create_hard_link(data / "settings.json", elsewhere / "settings-link.zip");
  fs::create_directories(elsewhere / "sub");

  const std::string cases[] = {
      (config / "quillmark.db").string(),
      (config / "quillmark.db-wal").string(),
      (data / "images" / "slip.jpg").string(),
      (data / "settings.json").string(),
      (data / "new-archive.zip").string(),  // not there yet: still nothing may be created
      (data / "images").string(),
      (elsewhere / "to-slip.zip").string(),
      (elsewhere / "to-db.zip").string(),
      (elsewhere / "dangling.zip").string(),
      (elsewhere / "to-settings.zip").string(),
      (elsewhere / "slip-link.zip").string(),
      (elsewhere / "db-link.zip").string(),
      (elsewhere / "settings-link.zip").string(),
      (elsewhere / "data-folder" / "images" / "new.zip").string(),
      (elsewhere / "data-folder" / "images" / "slip.jpg").string(),
      (elsewhere / "sub" / ".." / ".." / "data" / "app.quillmark.desktop" / "settings.json").string(),
      (data / "images" / "." / "slip.jpg").string(),
  };
  auto before_data = snapshot(data);
  auto before_config = snapshot(config);
  auto before_elsewhere = snapshot(elsewhere);
  for (const auto& dest : cases) {
    auto answer = export_to(dest);
    EXPECT_EQ(rejection(answer), kInsideText) << dest;
  }
  EXPECT_EQ(snapshot(data), before_data);
  EXPECT_EQ(snapshot(config), before_config);
  EXPECT_EQ(snapshot(elsewhere), before_elsewhere);
  EXPECT_EQ(read_all(data / "images" / "slip.jpg"), "jpeg bytes of the slip");
  // The database is whole and still answers.
  auto rows = host->call(
      "plugin:sql|select",
      {{"db", "sqlite:quillmark.db"}, {"query", "SELECT count(*) AS n FROM kept"}, {"values", Json::array()}});
  EXPECT_EQ(rows.status, 200) << rows.body;
}

TEST_F(ExportDestination, RefusesNulAndCreatesNothing) {
  const fs::path elsewhere = home.path / "elsewhere";
  auto answer = export_to((elsewhere / "audit.zip").string() + std::string(1, '\0') + ".txt");
  EXPECT_EQ(rejection(answer), kInvalidText);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(ExportDestination, WritesAnywhereElseAsBefore) {
  const fs::path elsewhere = home.path / "elsewhere";
  // A name that merely begins like the data folder's is another folder.
  const fs::path sibling = data.string() + "-exports";
  fs::create_directories(sibling);
  // An earlier archive hard-linked to a second name outside: the new archive is renamed
  // over the name chosen, so the other name keeps the earlier one.
  write_all(elsewhere / "earlier.zip", "an earlier archive");
  fs::create_hard_link(elsewhere / "earlier.zip", elsewhere / "earlier-copy.zip");
  // A link from the data folder out does not make what it leads to the program's own.
  fs::create_directory_symlink(elsewhere, data / "exports");
  for (const fs::path& dest : {elsewhere / "audit.zip", sibling / "audit.zip", elsewhere / "earlier.zip"}) {
    auto answer = export_to(dest.string());
    EXPECT_EQ(answer.status, 200) << dest << " " << answer.body;
    EXPECT_EQ(body_of(answer), Json({{"written", 1}}));
    EXPECT_EQ(read_all(dest).substr(0, 4), std::string("PK\x03\x04", 4)) << dest;
  }
  EXPECT_EQ(read_all(elsewhere / "earlier-copy.zip"), "an earlier archive");
}

}  // namespace
