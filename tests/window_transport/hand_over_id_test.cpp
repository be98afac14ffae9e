/*
 * Checks that hand_over_id turns an application identifier and a folder into a valid GApplication
 * id that names the folder itself rather than the path given, and that startup_time takes the
 * number after the last "_TIME" marker of a startup id. The folder must exist, since a missing one
 * gives std::nullopt, so the fixture builds real folders and a symlink under a temporary root and
 * removes them all after each test.
 */
#include "hand_over_id.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace shell {
namespace {

namespace fs = std::filesystem;

class HandOverIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the root's name keeps test runs that happen at the same time out of each
    // other's folders.
    root = fs::temp_directory_path() / ("hand-over-id-" + std::to_string(::getpid()));
    fs::create_directories(root / "data");
    fs::create_directories(root / "other");
    // The link leads to "data", so an id reached through it must equal the id of "data" itself.
    fs::create_directory_symlink(root / "data", root / "link");
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(HandOverIdTest, OneIdPerFolderWhateverPathReachesIt) {
  auto id = hand_over_id("app.quillmark.desktop", root / "data");
  ASSERT_TRUE(id);
  EXPECT_TRUE(g_application_id_is_valid(id->c_str())) << *id;
  EXPECT_EQ(id->rfind("app.quillmark.desktop.i", 0), 0u) << *id;
  EXPECT_EQ(hand_over_id("app.quillmark.desktop", root / "link"), id);
  EXPECT_EQ(hand_over_id("app.quillmark.desktop", root / "link" / ".." / "data"), id);
  EXPECT_NE(hand_over_id("app.quillmark.desktop", root / "other"), id);
  EXPECT_EQ(hand_over_id("app.quillmark.desktop", root / "missing"), std::nullopt);
}

TEST_F(HandOverIdTest, AnyIdentifierGivesAValidApplicationId) {
  // Each identifier breaks an application-id rule as it stands: a space, a leading digit with an
  // empty element and a trailing dot, a non-ASCII character, or nothing at all.
  for (const char* identifier : {"app.quill mark.desktop", "2app..quillmark.", "app.品.desktop", ""}) {
    SCOPED_TRACE(identifier);
    auto id = hand_over_id(identifier, root / "data");
    ASSERT_TRUE(id);
    EXPECT_TRUE(g_application_id_is_valid(id->c_str())) << *id;
  }
}

TEST(StartupTimeTest, TheTimeAfterTheLastTimeMarker) {
  // Trailing non-digits, a marker with no digits, and 99999999999, which is above the uint32 limit
  // of 4294967295, all give 0 rather than a partial number.
  const std::vector<std::pair<std::string, std::uint32_t>> cases = {
      {"launcher-4711-host-quillmark-0_TIME123456", 123456},
      {"a_TIME1_TIME22", 22},
      {"", 0},
      {"launcher-4711", 0},
      {"launcher_TIME", 0},
      {"launcher_TIME12x", 0},
      {"launcher_TIME99999999999", 0},
  };
  for (const auto& [id, time] : cases) EXPECT_EQ(startup_time(id), time) << id;
}

}  // namespace
}  // namespace shell
