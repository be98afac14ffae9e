/*
 * Checks read_string_arg on the "name" key of a phone_delete_inbox request. It covers a missing
 * key, each wrong JSON type, a raw bytes payload, and text returned unchanged. Every failure text
 * starts with the same wrapper naming the key and the command.
 */
#include "shell/args.h"

#include <gtest/gtest.h>

namespace {

shell::IpcRequest json_call(shell::Json payload) {
  shell::IpcRequest call;
  call.command = "phone_delete_inbox";
  call.json = std::move(payload);
  return call;
}

TEST(Args, TextArgumentFailuresCarryTheWrapperAndTheReason) {
  const std::string wrapper = "invalid args `name` for command `phone_delete_inbox`: ";
  // Key lookup is case-sensitive, so "Name" counts as missing, and so does an array payload. Type
  // errors name the JSON kind, quoting the value only for scalars.
  const std::pair<shell::Json, std::string> cases[] = {
      {shell::Json::object(), "command phone_delete_inbox missing required key name"},
      {shell::Json::array(), "command phone_delete_inbox missing required key name"},
      {{{"Name", "x"}}, "command phone_delete_inbox missing required key name"},
      {{{"name", nullptr}}, "invalid type: null, expected a string"},
      {{{"name", 5}}, "invalid type: integer `5`, expected a string"},
      {{{"name", -5}}, "invalid type: integer `-5`, expected a string"},
      {{{"name", 1.5}}, "invalid type: floating point `1.5`, expected a string"},
      {{{"name", true}}, "invalid type: boolean `true`, expected a string"},
      {{{"name", shell::Json::array()}}, "invalid type: sequence, expected a string"},
      {{{"name", shell::Json::object()}}, "invalid type: map, expected a string"},
  };
  for (const auto& [payload, reason] : cases) {
    auto read = shell::read_string_arg(json_call(payload), "name");
    ASSERT_FALSE(read) << payload;
    EXPECT_EQ(read.error(), wrapper + reason) << payload;
  }
}

TEST(Args, RawBytesPayloadHasNoKeys) {
  shell::IpcRequest call;
  call.command = "phone_delete_inbox";
  // With raw set, the request carries bytes instead of JSON, so no key can be read and the error
  // says so.
  call.raw = true;
  call.bytes = {1, 2, 3};
  auto read = shell::read_string_arg(call, "name");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(),
            "invalid args `name` for command `phone_delete_inbox`: command phone_delete_inbox expected a value for key "
            "name but the IPC call used a bytes payload");
}

TEST(Args, TextIsTakenUnchanged) {
  for (const char* text : {"", "  padded  ", "名字.png"}) {
    // Extra keys are ignored, and the text is not trimmed. An empty string is also accepted.
    auto read = shell::read_string_arg(json_call({{"name", text}, {"other", 1}}), "name");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, text);
  }
}

}  // namespace
