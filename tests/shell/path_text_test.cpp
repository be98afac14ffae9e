// Text to paths and back. On Linux a path is its bytes, so what is checked here is that
// names outside ASCII keep every byte through the path's own operations and that text
// which is not UTF-8 is refused; the UTF-16 side runs under Wine (tests/windows/).
#include "shell/path_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_folder.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

TEST(PathText, NamesOutsideAsciiKeepTheirBytesBothWays) {
  const std::string text = "/home/\xE8\x97\xA5\xE5\xB8\xAB/Roaming/app.quillmark.desktop/images/\xF0\x9F\x93\xB7 a.jpg";
  auto path = path_from_utf8(text);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path->native(), text);
  EXPECT_EQ(utf8_from_path(*path), text);
  EXPECT_EQ(generic_utf8_from_path(*path), text);

  std::vector<std::string> parts;
  for (const auto& part : *path) parts.push_back(utf8_from_path(part));
  EXPECT_EQ(parts,
            (std::vector<std::string>{"/", "home", "藥師", "Roaming", "app.quillmark.desktop", "images", "📷 a.jpg"}));
  EXPECT_EQ(utf8_from_path(path->parent_path().parent_path().parent_path().parent_path()), "/home/藥師");
  EXPECT_EQ(utf8_from_path(path->stem()), "📷 a");

  auto joined = path_from_utf8("藥師");
  ASSERT_TRUE(joined);
  EXPECT_EQ(utf8_from_path(fs::path("/data") / *joined / "images"), "/data/藥師/images");
  EXPECT_EQ(utf8_from_path(*path_from_utf8("")), "");
}

TEST(PathText, TextThatIsNotUtf8NamesNoPath) {
  // A stray continuation byte, an overlong slash, a surrogate, a cut-off character, a
  // code point past U+10FFFF, a Latin-1 name.
  for (const std::string bad :
       {"images/\x80.jpg", "images\xC0\xAF..", "\xED\xA0\x80", "\xE8\x97", "\xF4\x90\x80\x80", "caf\xE9.jpg"}) {
    auto path = path_from_utf8(bad);
    ASSERT_FALSE(path) << ::testing::PrintToString(bad);
    EXPECT_EQ(path.error(), "the path is not UTF-8 text");
  }
}

using PathTextFiles = quillmark::testing::ScratchFolderTest;

// What the system lists comes back as the text it was made from; a Linux name that is not
// UTF-8 comes back as its bytes, for the JSON writer to replace.
TEST_F(PathTextFiles, FolderNamesRoundTripThroughTheFileSystem) {
  auto folder = path_from_utf8(utf8_from_path(folder_) + "/藥師");
  ASSERT_TRUE(folder);
  fs::create_directories(*folder);
  std::ofstream(*folder / *path_from_utf8("處方箋.jpg")) << "x";
  std::ofstream(*folder / fs::path(std::string("\xFF.jpg"))) << "y";

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_ / "藥師"))
    names.push_back(utf8_from_path(entry.path().filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"處方箋.jpg", "\xFF.jpg"}));
  EXPECT_TRUE(fs::is_regular_file(*path_from_utf8(utf8_from_path(folder_) + "/藥師/處方箋.jpg")));
}

}  // namespace
}  // namespace shell
