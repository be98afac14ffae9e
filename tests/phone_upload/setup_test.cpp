// The setup step: inbox, server task and registered state, and its two failures.
#include <gmock/gmock.h>

#include "log_capture.h"
#include "upload_fixture.h"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PhoneSetupTest : public ::testing::Test {
 protected:
  void SetUp() override { root = make_temp_dir("qm-setup"); }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

// Covers the whole setup: the inbox it empties, the server it starts, and the state it registers.
TEST_F(PhoneSetupTest, EmptiesTheInboxStartsTheServerAndRegistersTheState) {
  LogCapture log;
  const fs::path inbox = root / "data" / "inbox";
  // The nested folder checks that emptying the inbox removes only the regular files directly
  // inside it.
  fs::create_directories(inbox / "kept");
  write_file(inbox / "old.jpg", "old");
  write_file(inbox / "kept" / "inside.jpg", "inside");

  shell::AppHandle app;
  app.folders = shell::AppFolders{root / "data", root / "config"};
  // The inbox is expected at the data folder joined with "inbox".
  const auto status = init_phone_upload(app);
  ASSERT_TRUE(status) << status.error();

  const auto state = app.state.get<PhoneUploadState>();
  ASSERT_NE(state, nullptr);
  {
    auto session = state->lock();
    EXPECT_EQ(session->inbox_dir, inbox);
    EXPECT_TRUE(session->inbox_dir.is_absolute());
    // Setup registers the state without a session, so no token is set.
    EXPECT_FALSE(session->token.has_value());
  }
  EXPECT_THAT(file_names(inbox), IsEmpty());
  EXPECT_TRUE(fs::exists(inbox / "kept" / "inside.jpg"));

  // The server stores its port from its own thread, so the test polls for it.
  const std::uint16_t port = wait_for_port(*state);
  ASSERT_NE(port, 0);
  // ElementsAre requires exactly one log line, which names the bound port.
  EXPECT_THAT(log.lines(),
              ElementsAre("info app_lib::phone_upload phone upload LAN server on port " + std::to_string(port)));
  const auto page = httplib::Client("127.0.0.1", port).Get(("/u/" + TEST_TOKEN).c_str());
  ASSERT_TRUE(page);
  // With no token set, no path under /u/ matches a session.
  EXPECT_EQ(page->status, 404);  // no session yet
}

TEST_F(PhoneSetupTest, CreatesAMissingInboxWithItsParents) {
  shell::AppHandle app;
  // Neither "a" nor "b" exists, so the inbox must be created together with its parents.
  app.folders = shell::AppFolders{root / "a" / "b", root / "config"};
  ASSERT_TRUE(init_phone_upload(app));
  EXPECT_TRUE(fs::is_directory(root / "a" / "b" / "inbox"));
}

TEST_F(PhoneSetupTest, FailsWithoutADataFolderOrAnInbox) {
  shell::AppHandle no_folders;
  // A failed folder lookup is passed through with its text unchanged, and no state is registered.
  no_folders.folders = shell::fail("unknown path: no home folder");
  const auto unknown = init_phone_upload(no_folders);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown path: no home folder");
  EXPECT_EQ(no_folders.state.get<PhoneUploadState>(), nullptr);

  // A regular file in place of the data folder makes the inbox creation fail with the system's
  // text.
  write_file(root / "data", "a file where the data folder should be");
  shell::AppHandle blocked;
  blocked.folders = shell::AppFolders{root / "data", root / "config"};
  const auto no_inbox = init_phone_upload(blocked);
  ASSERT_FALSE(no_inbox);
  EXPECT_EQ(no_inbox.error(), "Not a directory (os error 20)");
  EXPECT_EQ(blocked.state.get<PhoneUploadState>(), nullptr);
}

}  // namespace
}  // namespace quillmark::testing
