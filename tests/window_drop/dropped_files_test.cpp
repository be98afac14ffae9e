/*
 * Tests how dropped file URIs become local paths and how a drop hands its files to the page. Each
 * test works in a fresh temporary folder that holds three files with awkward names and a
 * subfolder, and the folder is removed afterwards. The first test feeds local_files_of URI forms
 * that must be kept or left out. The other two follow a FileDrop through its required order:
 * new_file_drop, then list_dropped_files, then take_dropped_file once per id.
 */
#include "dropped_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

namespace shell {
namespace {

namespace fs = std::filesystem;

class DroppedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps two test processes running at once from sharing or
    // deleting each other's files.
    folder = fs::temp_directory_path() / ("dropped-files-" + std::to_string(::getpid()));
    fs::create_directories(folder / "sub");
    // A space, non-ASCII characters and a double quote cover the percent-escaping and
    // JSON-escaping cases below. Each file holds its own name, so every file exists and is
    // regular.
    for (const char* name : {"slip a.jpg", "處方.png", "quote\".jpg"}) std::ofstream(folder / name) << name;
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string path(const char* name) const { return (folder / name).string(); }

  fs::path folder;
};

TEST_F(DroppedFilesTest, KeepsOnlyRegularLocalFilesInTheirOrder) {
  const std::string base = "file://" + folder.string();
  // the URI as a drag offers it, and the path kept (empty: left out)
  const std::vector<std::pair<std::string, std::string>> cases = {
      {base + "/slip%20a.jpg", path("slip a.jpg")},
      {"file://localhost" + folder.string() + "/%E8%99%95%E6%96%B9.png", path("處方.png")},
      {"file://LOCALHOST" + folder.string() + "/quote%22.jpg", path("quote\".jpg")},
      {"file://elsewhere" + folder.string() + "/slip%20a.jpg", ""},
      {"https://127.0.0.1/slip.jpg", ""},
      {"file:slip%20a.jpg", ""},
      {base + "/sub", ""},
      {base + "/gone.jpg", ""},
      // An escaped "/" would name another file than the one shown.
      {base + "%2Fslip%20a.jpg", ""},
  };
  std::vector<std::string> uris, expected;
  for (const auto& [uri, kept] : cases) {
    SCOPED_TRACE(uri);
    auto alone = local_files_of({uri});
    // Each URI is checked alone first, so a failure names the exact form through SCOPED_TRACE.
    EXPECT_EQ(alone, kept.empty() ? std::vector<std::string>{} : std::vector<std::string>{kept});
    uris.push_back(uri);
    if (!kept.empty()) expected.push_back(kept);
  }
  // All URIs together must keep only the accepted ones, in their given order. Here that is the
  // first three cases.
  EXPECT_EQ(local_files_of(uris), expected);
}

TEST_F(DroppedFilesTest, FilesAreListedOnceAndFetchedOnce) {
  int view = 0;
  FileDrop drop = new_file_drop(&view, {path("slip a.jpg"), path("處方.png"), path("quote\".jpg")});
  EXPECT_EQ(drop.web_view, &view);
  ASSERT_EQ(drop.files.size(), 3u);
  std::set<std::string> ids;
  for (const auto& file : drop.files) ids.insert(file.id);
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids.count(""), 0u);
  const std::string first = drop.files[0].id;

  // Nothing is handed out before the page has listed the drop.
  EXPECT_FALSE(take_dropped_file(drop, first));

  auto listing = nlohmann::json::parse(list_dropped_files(drop));
  ASSERT_EQ(listing.size(), 3u);
  std::vector<std::string> names;
  for (const auto& entry : listing) names.push_back(entry.at("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"slip a.jpg", "處方.png", "quote\".jpg"}));
  EXPECT_EQ(listing[0].at("id"), first);
  // Listing is one-shot: the second call finds nothing more to list.
  EXPECT_EQ(list_dropped_files(drop), "[]");

  auto taken = take_dropped_file(drop, first);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->path, path("slip a.jpg"));
  // A file is handed out once; its id is spent after the first take.
  EXPECT_FALSE(take_dropped_file(drop, first));
  EXPECT_FALSE(take_dropped_file(drop, "no-such-id"));
  EXPECT_FALSE(take_dropped_file(drop, ""));
  // The taken entry is removed from the drop; the two untaken ones remain.
  EXPECT_EQ(drop.files.size(), 2u);
}

TEST_F(DroppedFilesTest, ADropWithoutFilesListsNothing) {
  // A null web view and no paths give an empty listing rather than a failure.
  FileDrop drop = new_file_drop(nullptr, {});
  EXPECT_EQ(list_dropped_files(drop), "[]");
}

}  // namespace
}  // namespace shell
