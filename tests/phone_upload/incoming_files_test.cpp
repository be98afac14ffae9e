// Uploaded photos reach the inbox only whole: what the inbox lists while uploads run, and
// what a failed or cut upload leaves behind, over real HTTP on 127.0.0.1.
#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "phone_upload/phone_upload.h"
#include "phone_upload/upload_receiver.h"
#include "upload_fixture.h"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Every regular file below `folder`, at any depth.
std::vector<fs::path> files_below(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) found.push_back(entry.path());
  }
  return found;
}

// Adds nothing to UploadServerTest; every case here uses its running server, state and inbox.
class PhoneIncomingFilesTest : public UploadServerTest {};

TEST_F(PhoneIncomingFilesTest, TheInboxListsOnlyWholePhotosWhileAnUploadRuns) {
  // 8u << 20 is 8 MiB per part, so the ten parts make an 80 MiB request that the watcher can list
  // many times while it is received.
  constexpr std::size_t PART_BYTES = 8u << 20;
  constexpr int PARTS = 10;
  std::atomic<bool> uploading{true};
  std::atomic<int> listings{0};
  std::vector<std::string> partial;
  // Lists the inbox until `uploading` is cleared. Every finished part is exactly PART_BYTES long,
  // so any listed size that differs is a file seen before it was whole. `partial` is written only
  // by this thread and read only after the join.
  std::thread watcher([&] {
    while (uploading) {
      const auto listed = run_phone_list_inbox(*state, call("phone_list_inbox"));
      for (const auto& entry : listed.json) {
        if (entry.at("size").get<std::uint64_t>() != PART_BYTES) partial.push_back(entry.dump());
      }
      ++listings;
    }
  });
  const auto result = post_parts(std::vector<FilePart>(PARTS, FilePart{"photo.jpg", std::string(PART_BYTES, 'p')}));
  // Must be cleared before the join, or the watcher's loop would never end and the join would
  // never return.
  uploading = false;
  watcher.join();

  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  // Without at least one listing, an empty `partial` would prove nothing.
  EXPECT_GT(listings, 0);
  EXPECT_THAT(partial, IsEmpty());
  EXPECT_THAT(inbox_files(), SizeIs(PARTS));
  // files_below walks every depth, so a leftover in a subfolder such as the incoming one also
  // fails this.
  EXPECT_THAT(files_below(inbox), SizeIs(PARTS));  // nothing left beside them
}

TEST_F(PhoneIncomingFilesTest, AFailedOrCutUploadLeavesNoFileAnywhereInTheInbox) {
  // 3u << 20 is 3 MiB, small enough to pass the file limit but large enough that each good part
  // takes real writing.
  const std::string big(3u << 20, 'b');
  struct Case {
    std::string name;
    std::vector<FilePart> parts;
    int status;
  };
  // Each case sends at least one good part before the refused one, so the empty inbox afterwards
  // shows the good part was removed too. The .png part is accepted; only the .gif makes it 422.
  const std::vector<Case> refused{
      {"a part over the file limit after one good part",
       {{"a.jpg", big}, {"b.jpg", std::string(MAX_FILE_BYTES + 1, 'x')}},
       413},
      {"an unsupported part after two good ones", {{"a.jpg", big}, {"b.png", big}, {"c.gif", "gif"}}, 422},
      {"a 21st part", std::vector<FilePart>(21, FilePart{"a.jpg", "small"}), 413},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const auto result = post_parts(c.parts);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    EXPECT_THAT(files_below(inbox), IsEmpty());
  }

  // A client that goes away in the middle of its second photo.
  const std::string complete = multipart_body({{"a.jpg", big}, {"b.jpg", big}});
  // Drops the last 1.5 MiB, which lies inside b.jpg's data, while Content-Length still announces
  // the whole body, so the body ends short in the middle of the second photo.
  const std::string cut = complete.substr(0, complete.size() - big.size() / 2);
  const auto reply =
      raw_exchange(port, "POST " + path() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + multipart_type() +
                             "\r\nContent-Length: " + std::to_string(complete.size()) + "\r\n\r\n" + cut);
  // A read failure refuses the whole request, even though a.jpg had arrived complete.
  EXPECT_EQ(reply.status, 422);
  EXPECT_THAT(files_below(inbox), IsEmpty());
}

TEST(PhoneIncomingSetupTest, StartUpRemovesWhatACrashLeftHalfWritten) {
  const fs::path root = make_temp_dir("qm-incoming");
  const fs::path incoming = root / "data" / "inbox" / std::string(INCOMING_FOLDER);
  fs::create_directories(incoming);
  // Named like an upload (32 hex digits and an ending), as a crash mid-upload would leave it in
  // the incoming folder.
  write_file(incoming / "0123456789abcdef0123456789abcdef.jpg", "half a photo");

  shell::AppHandle app;
  app.folders = shell::AppFolders{root / "data", root / "config"};
  ASSERT_TRUE(init_phone_upload(app));
  EXPECT_THAT(files_below(root / "data" / "inbox"), IsEmpty());

  // init_phone_upload starts the server; this waits until it has a port before the folders are
  // removed.
  if (const auto state = app.state.get<PhoneUploadState>()) wait_for_port(*state);
  fs::remove_all(root);
}

}  // namespace
}  // namespace quillmark::testing
