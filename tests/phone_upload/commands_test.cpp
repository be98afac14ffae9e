// The five inbox commands through their entry points, as the dispatcher calls them.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>

#include "phone_upload/lan_addresses.h"
#include "upload_fixture.h"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sets a file's modification time to `seconds` (and `nanoseconds`) since 1970 in UTC.
void set_mtime(const fs::path& path, std::int64_t seconds, long nanoseconds = 0) {
  timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Each test gets a fresh temporary root with an empty `inbox` folder inside it, and a state bound
// to that folder. The helpers call the command entry points directly with an argument object, as
// the dispatcher would.
class PhoneInboxCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = make_temp_dir("qm-inbox");
    inbox = root / "inbox";
    fs::create_directories(inbox);
    // The state keeps only the inbox path, so a test may delete or refill the folder afterwards
    // and the same state sees the change.
    state = std::make_shared<PhoneUploadState>(inbox);
  }
  void TearDown() override { fs::remove_all(root); }

  shell::IpcReply read(const std::string& name) {
    return run_phone_read_inbox_image(*state, call("phone_read_inbox_image", {{"name", name}}));
  }
  shell::IpcReply remove(const std::string& name) {
    return run_phone_delete_inbox(*state, call("phone_delete_inbox", {{"name", name}}));
  }
  // A failed listing is recorded as a test failure, but its JSON is still returned so the caller's
  // comparison also reports.
  shell::Json list() {
    auto reply = run_phone_list_inbox(*state, call("phone_list_inbox"));
    EXPECT_FALSE(reply.failed()) << reply.error;
    return reply.json;
  }

  fs::path root;
  fs::path inbox;
  std::shared_ptr<PhoneUploadState> state;
};

// Four regular files sit at the top of the inbox. The subfolder and the file inside it must not be
// listed, which is why exactly four entries are expected.
TEST_F(PhoneInboxCommandsTest, ListsRegularFilesOldestFirstWithTheirSizeAndTime) {
  EXPECT_EQ(list(), shell::Json::array());

  fs::create_directories(inbox / "sub");
  write_file(inbox / "sub" / "inside.jpg", "not listed");
  write_file(inbox / "z-old.jpg", "12345");
  write_file(inbox / "a-new.png", "1");
  write_file(inbox / "before-1970.jpg", "");
  write_file(inbox / "bad-\xff-name.jpg", "xy");
  // 2026-12-14 08:30:05.900 UTC, and one second earlier for the older file.
  set_mtime(inbox / "a-new.png", 1797237005, 900'000'000);
  set_mtime(inbox / "z-old.jpg", 1797237004);
  // Two hundred days before 1970. The expected `uploaded_at` is the epoch itself, so earlier times
  // are reported as the epoch rather than as negative dates.
  set_mtime(inbox / "before-1970.jpg", -86400 * 200);
  // This file has 0.1 s past the same second where `a-new.png` has 0.9 s. If fractions counted,
  // this file would sort first. The test instead expects a tie, broken by the folder's own order.
  set_mtime(inbox / "bad-\xff-name.jpg", 1797237005, 100'000'000);

  const auto entries = list();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0],
            shell::Json({{"filename", "before-1970.jpg"}, {"size", 0}, {"uploaded_at", "1970-01-01T00:00:00Z"}}));
  EXPECT_EQ(entries[1], shell::Json({{"filename", "z-old.jpg"}, {"size", 5}, {"uploaded_at", "2026-12-14T08:30:04Z"}}));
  // Same second: the folder's own order decides.
  std::vector<std::string> same_second;
  // The order the folder yields is read again here, so the expectation holds on any file system.
  // Ties must therefore keep that order.
  for (const auto& entry : fs::directory_iterator(inbox)) {
    const auto name = entry.path().filename().string();
    if (name == "a-new.png") same_second.push_back("a-new.png");
    // The name holds a byte that is not valid UTF-8, and it is expected back under this
    // substituted spelling.
    if (name == "bad-\xff-name.jpg") same_second.push_back("bad-\xEF\xBF\xBD-name.jpg");
  }
  EXPECT_EQ(entries[2]["filename"], same_second[0]);
  EXPECT_EQ(entries[3]["filename"], same_second[1]);
  // The 0.9 s fraction is dropped, not rounded up to the next second.
  EXPECT_EQ(entries[2]["uploaded_at"], "2026-12-14T08:30:05Z");
  // The `filename` key must start right after the opening brace, so the serialized keys keep the
  // record's order rather than sorting alphabetically.
  EXPECT_EQ(entries[2].dump().find("\"filename\""), 1u);  // keys in record order
}

TEST_F(PhoneInboxCommandsTest, AMissingInboxListsAsEmpty) {
  // With the folder gone entirely, the listing is an empty array, not an error.
  fs::remove_all(inbox);
  EXPECT_EQ(list(), shell::Json::array());
}

TEST_F(PhoneInboxCommandsTest, ReadsAndRemovesOnlyBareFileNamesOfTheInbox) {
  // The explicit length of 8 keeps the embedded NUL byte that the literal contains.
  const std::string bytes("\x89PNG\0\r\n\xff", 8);
  write_file(inbox / "photo.png", bytes);
  write_file(root / "settings.json", "{}");
  fs::create_directories(inbox / "sub");
  // A link inside the inbox that points to a file outside it.
  fs::create_symlink(root / "settings.json", inbox / "outside.json");

  const auto image = read("photo.png");
  ASSERT_EQ(image.kind, shell::IpcReply::Kind::bytes);
  EXPECT_EQ(std::string(image.bytes.begin(), image.bytes.end()), bytes);

  // Refused names include empty and dot names, traversal with either slash, a path through a
  // subfolder, a folder, a missing file, the outside link, an absolute path, and a name followed
  // by a NUL byte (length 10). Each gets the same message, so a caller cannot tell these cases
  // apart.
  const std::vector<std::string> refused{
      "",    ".",           "..",           "../settings.json", "..\\settings.json",           "sub/../photo.png",
      "sub", "missing.png", "outside.json", "/etc/hostname",    std::string("photo.png\0", 10)};
  for (const auto& name : refused) {
    SCOPED_TRACE(name);
    for (const auto& reply : {read(name), remove(name)}) {
      ASSERT_TRUE(reply.failed());
      EXPECT_EQ(reply.error, "Image not found");
    }
  }
  // None of the refused removals reached the file behind the link or behind the traversal paths.
  EXPECT_TRUE(fs::exists(root / "settings.json"));

  const auto removed = remove("photo.png");
  EXPECT_FALSE(removed.failed()) << removed.error;
  // A successful delete replies with JSON null.
  EXPECT_EQ(removed.json, nullptr);
  EXPECT_FALSE(fs::exists(inbox / "photo.png"));
  // Removing the same name a second time fails like any missing name.
  EXPECT_EQ(remove("photo.png").error, "Image not found");
  EXPECT_EQ(read("photo.png").error, "Image not found");
}

TEST_F(PhoneInboxCommandsTest, ArgumentsAreCheckedBeforeAnythingElse) {
  // Without `name`, the argument reader's message is the whole reply. No inbox work is attempted.
  const auto missing = run_phone_delete_inbox(*state, call("phone_delete_inbox"));
  EXPECT_EQ(
      missing.error,
      "invalid args `name` for command `phone_delete_inbox`: command phone_delete_inbox missing required key name");
  const auto number = run_phone_read_inbox_image(*state, call("phone_read_inbox_image", {{"name", 7}}));
  EXPECT_EQ(number.error,
            "invalid args `name` for command `phone_read_inbox_image`: invalid type: integer `7`, expected a string");
}

TEST_F(PhoneInboxCommandsTest, EndingASessionEmptiesTheInboxButKeepsFolders) {
  // The token is set directly under the lock, standing in for a started session.
  state->lock()->token = TEST_TOKEN;
  write_file(inbox / "a.jpg", "a");
  fs::create_directories(inbox / "keep");
  write_file(inbox / "keep" / "b.jpg", "b");

  // Ending a session clears the token and deletes the files at the inbox's top level only. The
  // nested `keep/b.jpg` survives.
  const auto reply = run_phone_end_session(*state, call("phone_end_session"));
  EXPECT_FALSE(reply.failed());
  EXPECT_EQ(reply.json, nullptr);
  EXPECT_FALSE(state->lock()->token.has_value());
  EXPECT_THAT(file_names(inbox), IsEmpty());
  EXPECT_TRUE(fs::exists(inbox / "keep" / "b.jpg"));

  write_file(inbox / "c.jpg", "c");
  // Ending again with no token still succeeds and still empties the inbox.
  EXPECT_FALSE(run_phone_end_session(*state, call("phone_end_session")).failed());  // without a session
  EXPECT_THAT(file_names(inbox), IsEmpty());
}

// This fixture starts no server, so starting a session must fail. The test then checks that the
// old token and the waiting files are left as they were.
TEST_F(PhoneInboxCommandsTest, NoSessionStartsBeforeTheServerHasBound) {
  state->lock()->token = "earlier";
  write_file(inbox / "a.jpg", "a");
  const auto reply = run_phone_start_session(*state, call("phone_start_session"));
  EXPECT_EQ(reply.error, "LAN upload listener unavailable");
  EXPECT_EQ(state->lock()->token, "earlier");
  EXPECT_THAT(file_names(inbox), ElementsAre("a.jpg"));
}

TEST_F(PhoneInboxCommandsTest, APoisonedStateAnswersOnlyThePoisonedLockError) {
  write_file(inbox / "a.jpg", "a");
  try {
    // The guard leaves scope during the throw, which is what marks the state poisoned.
    auto session = state->lock();
    session->token = "half-done";
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(state->poisoned());
  // All five commands give the same poisoned-lock error in place of their normal work.
  for (const auto& reply : {run_phone_start_session(*state, call("phone_start_session")),
                            run_phone_end_session(*state, call("phone_end_session")),
                            run_phone_list_inbox(*state, call("phone_list_inbox")), remove("a.jpg"), read("a.jpg")}) {
    ASSERT_TRUE(reply.failed());
    EXPECT_EQ(reply.error, "poisoned lock: another task failed inside");
  }
  // No command deleted anything while poisoned.
  EXPECT_THAT(file_names(inbox), ElementsAre("a.jpg"));
  // The argument reader still speaks first.
  EXPECT_THAT(run_phone_read_inbox_image(*state, call("phone_read_inbox_image")).error,
              ::testing::StartsWith("invalid args `name`"));
}

// Runs against the fixture's real upload server, whose `port` every session URL must carry.
class PhoneSessionTest : public UploadServerTest {
 protected:
  // The session's upload path, checked against the address form; empty on failure.
  std::string start_session() {
    const auto reply = run_phone_start_session(*state, call("phone_start_session"));
    if (reply.failed()) {
      ADD_FAILURE() << reply.error;
      return {};
    }
    const auto& urls = reply.json.at("urls");
    EXPECT_EQ(reply.json.size(), 1u);
    EXPECT_FALSE(urls.empty());
    // Each URL must be a dotted IPv4 host, the server's port, and `/u/` followed by 64 lowercase
    // hex digits.
    const std::regex form("http://(\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}):" + std::to_string(port) +
                          "/u/([0-9a-f]{64})");
    std::string token;
    std::vector<std::string> hosts;
    for (const auto& url : urls) {
      std::smatch match;
      const std::string text = url.get<std::string>();
      if (!std::regex_match(text, match, form)) {
        ADD_FAILURE() << text;
        return {};
      }
      // The first URL fixes the token, and every other URL must carry the same one.
      if (token.empty()) token = match[2];
      EXPECT_EQ(match[2], token);
      // Loopback hosts must not be offered, and no host may appear twice.
      EXPECT_FALSE(match[1].str().starts_with("127.")) << text;
      EXPECT_EQ(std::count(hosts.begin(), hosts.end(), match[1].str()), 0) << text;
      hosts.push_back(match[1]);
    }
    // The token in the URLs must be the one the state now holds.
    EXPECT_EQ(state->lock()->token, token);
    // Two version-4 UUIDs: digits 13 and 45 are the version, 17 and 49 the variant.
    for (const std::size_t at : {12u, 44u}) EXPECT_EQ(token[at], '4');
    for (const std::size_t at : {16u, 48u}) EXPECT_NE(std::string("89ab").find(token[at]), std::string::npos);
    // Only the path is returned, so the test can ask for it over loopback.
    return "/u/" + token;
  }
};

TEST_F(PhoneSessionTest, ANewSessionReplacesTheOldTokenAndEmptiesTheInbox) {
  if (lan_addresses().empty()) GTEST_SKIP() << "this machine has no LAN address";
  write_file(inbox / "left-over.jpg", "x");
  const std::string first = start_session();
  ASSERT_FALSE(first.empty());
  // Starting a session removed the file left from before.
  EXPECT_THAT(inbox_files(), IsEmpty());
  // The addresses name this machine's LAN; the same port and path answer on loopback.
  EXPECT_EQ(client()->Get(first.c_str())->status, 200);
  ASSERT_EQ(client()->Post(first.c_str(), multipart_body({{"a.jpg", "a"}}), multipart_type().c_str())->status, 200);
  EXPECT_EQ(inbox_files().size(), 1u);

  const std::string second = start_session();
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_THAT(inbox_files(), IsEmpty());
  // After the second session, the first token is refused for both the page and uploads.
  EXPECT_EQ(client()->Get(first.c_str())->status, 404);
  EXPECT_EQ(client()->Post(first.c_str(), multipart_body({{"a.jpg", "a"}}), multipart_type().c_str())->status, 404);
  EXPECT_EQ(client()->Get(second.c_str())->status, 200);

  EXPECT_FALSE(run_phone_end_session(*state, call("phone_end_session")).failed());
  // Ending the session revokes the current token as well.
  EXPECT_EQ(client()->Get(second.c_str())->status, 404);
}

TEST_F(PhoneSessionTest, APoisonedStateTurnsEveryTokenAway) {
  try {
    // Leaving this scope by exception poisons the state that the running server shares.
    auto session = state->lock();
    throw std::logic_error("fails while holding the lock");
  } catch (const std::logic_error&) {
  }
  // While poisoned, the server answers a valid token as unknown.
  EXPECT_EQ(client()->Get(path().c_str())->status, 404);
  const auto upload = post_parts({{"a.jpg", "a"}});
  EXPECT_EQ(upload->status, 404);
  // The refused upload has an empty body, and no file reaches the inbox.
  EXPECT_EQ(upload->body, "");
  EXPECT_THAT(inbox_files(), IsEmpty());
}

}  // namespace
}  // namespace quillmark::testing
