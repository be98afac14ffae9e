// The own-command dispatcher as the interface reaches it: through the loopback host.
#include <gtest/gtest.h>

#include <fstream>

#include "devhost_process.h"

namespace {

using testing_support::DevhostProcess;
using shell::Json;

// One host process is started for the whole suite and shared by its tests, so no test may leave
// behind state that another test relies on.
class OwnCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host = new DevhostProcess(); }
  static void TearDownTestSuite() {
    delete host;
    host = nullptr;
  }
  static DevhostProcess* host;
};
DevhostProcess* OwnCommands::host = nullptr;

// Unwraps a JSON string body; any other body, including text that does not parse, is returned as
// it came.
std::string text_of(const testing_support::HttpAnswer& answer) {
  auto value = Json::parse(answer.body, nullptr, false);
  return value.is_string() ? value.get<std::string>() : answer.body;
}

TEST_F(OwnCommands, NamesAreMatchedWholeAndCaseSensitively) {
  // Each name differs from a known one by case, a leading or trailing space, a newline, a hyphen,
  // or one letter more or less, or is empty; each must get the not-found text.
  const char* unknown[] = {"Get_device_id",      "get_device_id ",       " get_device_id",   "phone_list_inbox1",
                           "PHONE_END_SESSION",  "phone_list_inbo",      "export_audit_zip\n", "",
                           "get-device-id",      "phone_read_inbox_imagE"};
  for (const char* name : unknown) {
    auto answer = host->call(name);
    EXPECT_EQ(answer.status, 400) << name;
    EXPECT_EQ(text_of(answer), std::string("Command ") + name + " not found") << name;
  }
  const char* known[] = {"get_device_id",    "export_audit_zip",   "phone_start_session",   "phone_end_session",
                         "phone_list_inbox", "phone_delete_inbox", "phone_read_inbox_image"};
  // Known names may still fail on their empty arguments, but never with the not-found text.
  for (const char* name : known) {
    auto answer = host->call(name);
    EXPECT_EQ(text_of(answer).find("not found"), std::string::npos) << name << ": " << answer.body;
  }
}

TEST_F(OwnCommands, ArgumentsAreReadInOrderWithTheSharedTexts) {
  struct Case {
    const char* command;
    Json args;
    const char* rejection;
  };
  // The first argument read is the one reported: export_audit_zip names destPath before items,
  // even when items is present or empty.
  const Case cases[] = {
      {"phone_delete_inbox", Json::object(),
       "invalid args `name` for command `phone_delete_inbox`: command phone_delete_inbox missing required key name"},
      {"phone_read_inbox_image", {{"name", 7}},
       "invalid args `name` for command `phone_read_inbox_image`: invalid type: integer `7`, expected a string"},
      {"phone_read_inbox_image", {{"name", nullptr}},
       "invalid args `name` for command `phone_read_inbox_image`: invalid type: null, expected a string"},
      {"export_audit_zip", Json::object(),
       "invalid args `destPath` for command `export_audit_zip`: command export_audit_zip missing required key "
       "destPath"},
      {"export_audit_zip", {{"items", Json::array()}},
       "invalid args `destPath` for command `export_audit_zip`: command export_audit_zip missing required key "
       "destPath"},
      {"export_audit_zip", {{"destPath", "/tmp/x.zip"}},
       "invalid args `items` for command `export_audit_zip`: command export_audit_zip missing required key items"},
  };
  for (const auto& c : cases) {
    auto answer = host->call(c.command, c.args);
    EXPECT_EQ(answer.status, 400) << c.command << " " << c.args;
    EXPECT_EQ(text_of(answer), c.rejection) << c.command << " " << c.args;
  }
  // A raw byte body instead of JSON is refused at the first required key, with its own text.
  auto raw = host->call_raw("phone_delete_inbox", "\x01\x02");
  EXPECT_EQ(text_of(raw),
            "invalid args `name` for command `phone_delete_inbox`: command phone_delete_inbox expected a value for key "
            "name but the IPC call used a bytes payload");
}

// Extra keys, even ones other commands need and with odd types, leave get_device_id's answer
// unchanged.
TEST_F(OwnCommands, UnrelatedKeysAreIgnored) {
  auto plain = host->call("get_device_id");
  auto extra = host->call("get_device_id", {{"destPath", 1}, {"name", nullptr}, {"x", {1, 2}}});
  EXPECT_EQ(plain.status, extra.status);
  EXPECT_EQ(plain.body, extra.body);
  EXPECT_EQ(text_of(extra).find("invalid args"), std::string::npos);
}

TEST_F(OwnCommands, DeviceIdIsTheTrimmedMachineId) {
  std::ifstream file("/etc/machine-id");
  std::string machine_id;
  // Reading with >> drops the surrounding whitespace, the same trimming expected of the host; a
  // machine without the file skips the test.
  if (!(file >> machine_id)) GTEST_SKIP() << "this machine has no /etc/machine-id";
  auto answer = host->call("get_device_id");
  EXPECT_EQ(answer.status, 200);
  // The body is the id as a JSON string.
  EXPECT_EQ(answer.body, Json(machine_id).dump());
}

TEST_F(OwnCommands, HostCommandsNotOfferedAreNotFound) {
  auto answer = host->call("plugin:nosuch|thing");
  EXPECT_EQ(answer.status, 400);
  // rfind at position 0 tests only the prefix, so the end of the refusal text is left open.
  EXPECT_EQ(text_of(answer).rfind("Command plugin:nosuch|thing not ", 0), 0u) << answer.body;
  // A host command that is offered answers normally, here with the version as a JSON string.
  auto version = host->call("plugin:app|version");
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(version.body, "\"0.1.0\"");
}

}  // namespace
