// Links where the inbox's folders should be: every clearing (start-up, session start and
// end) removes the links and never empties or touches what they lead to.
#include <gmock/gmock.h>

#include <map>

#include "phone_upload/lan_addresses.h"
#include "phone_upload/upload_receiver.h"
#include "upload_fixture.h"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

enum class LinkAt { Inbox, Incoming };
enum class Step { StartUp, SessionStart, SessionEnd };

// Every file below `folder` with its bytes.
std::map<fs::path, std::string> contents(const fs::path& folder) {
  std::map<fs::path, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder)] = read_file(entry.path());
  }
  return files;
}

bool is_real_folder(const fs::path& path) { return !fs::is_symlink(path) && fs::is_directory(path); }

class PhoneInboxLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = make_temp_dir("qm-inbox-links");
    data = root / "data";
    inbox = data / "inbox";
    outside = root / "outside";
    fs::create_directories(outside / "sub");
    write_file(outside / "a.jpg", "a photo kept elsewhere");
    write_file(outside / "b.jpg", "another");
    write_file(outside / "sub" / "c.jpg", "one in a folder");
  }
  void TearDown() override { fs::remove_all(root); }

  // The inbox, or its incoming folder, made a link to `outside`; with the incoming folder
  // linked, the inbox also holds an upload and a link to one of the outside files.
  void link(LinkAt where) {
    fs::create_directories(data);
    if (where == LinkAt::Inbox) {
      fs::create_directory_symlink(outside, inbox);
      return;
    }
    fs::create_directories(inbox);
    fs::create_directory_symlink(outside, inbox / std::string(INCOMING_FOLDER));
    write_file(inbox / "0123456789abcdef0123456789abcdef.jpg", "an upload");
    fs::create_symlink(outside / "a.jpg", inbox / "linked.jpg");
  }

  void run(Step step) {
    if (step == Step::StartUp) {
      shell::AppHandle app;
      app.folders = shell::AppFolders{data, root / "config"};
      const auto status = init_phone_upload(app);
      ASSERT_TRUE(status) << status.error();
      return;
    }
    PhoneUploadState state(inbox);
    state.lock()->port = 1;  // the commands only read it; nothing listens
    const auto reply = step == Step::SessionStart ? run_phone_start_session(state, call("phone_start_session"))
                                                  : run_phone_end_session(state, call("phone_end_session"));
    ASSERT_FALSE(reply.failed()) << reply.error;
  }

  fs::path root, data, inbox, outside;
};

TEST_F(PhoneInboxLinksTest, EveryClearingReplacesTheLinksAndLeavesWhatTheyLeadTo) {
  const bool lan = !lan_addresses().empty();
  for (const Step step : {Step::StartUp, Step::SessionStart, Step::SessionEnd}) {
    if (step == Step::SessionStart && !lan) continue;  // a session needs a LAN address
    for (const LinkAt where : {LinkAt::Inbox, LinkAt::Incoming}) {
      SCOPED_TRACE(::testing::Message() << "step " << static_cast<int>(step) << ", link at "
                                        << (where == LinkAt::Inbox ? "inbox" : ".incoming"));
      fs::remove_all(data);
      link(where);
      const auto before = contents(outside);
      run(step);
      EXPECT_EQ(contents(outside), before);
      EXPECT_TRUE(is_real_folder(inbox));
      EXPECT_THAT(file_names(inbox), IsEmpty());
      if (where == LinkAt::Incoming) {
        EXPECT_TRUE(is_real_folder(inbox / std::string(INCOMING_FOLDER)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(inbox / "linked.jpg")));
      }
    }
  }
  if (!lan) GTEST_SKIP() << "session start not run: this machine has no LAN address";
}

}  // namespace
}  // namespace quillmark::testing
