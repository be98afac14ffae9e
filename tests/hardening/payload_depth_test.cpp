// Deeply nested payloads are refused when the request is read, and the store file
// grows with its content, not with the square of its depth.
#include <gtest/gtest.h>

#include "hardening_support.h"

namespace {

using namespace hardening;
using testing_support::DevhostProcess;

std::string nested_array(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

std::string nested_object(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  return text + "1" + std::string(depth, '}');
}

TEST(PayloadDepth, DeepNestingIsRefusedAndTheHostStaysUp) {
  TempHome home("quillmark-depth");
  DevhostProcess host(home.path);
  ASSERT_EQ(host.call("plugin:sql|load", {{"db", "sqlite:quillmark.db"}}).status, 200);
  auto rid = body_of(host.call("plugin:store|load", {{"path", "settings.json"}}));
  ASSERT_TRUE(rid.is_number_integer());

  const std::string deep = nested_array(100000);
  struct Case {
    std::string command;
    std::string body;
  };
  const Case cases[] = {
      {"plugin:sql|select", R"({"db":"sqlite:quillmark.db","query":"SELECT $1 AS v","values":[)" + deep + "]}"},
      {"plugin:store|set", R"({"rid":)" + rid.dump() + R"(,"key":"settings","value":)" + deep + "}"},
      {"plugin:store|set", R"({"rid":)" + rid.dump() + R"(,"key":"settings","value":)" + nested_object(5000) + "}"},
      {"export_audit_zip", R"({"destPath":"/nowhere.zip","items":)" + nested_array(200, "") + "}"},
  };
  for (const auto& c : cases) {
    auto answer = host.post("/ipc/" + testing_support::percent_encode(c.command), c.body, "application/json");
    EXPECT_EQ(rejection(answer), "the arguments of command " + c.command + " nest deeper than 128 levels");
    // The host still answers.
    ASSERT_EQ(host.call("plugin:app|version").body, "\"0.1.0\"") << "after " << c.command;
  }
  // Brackets inside texts are not nesting.
  auto text = host.call("plugin:sql|select",
                        {{"db", "sqlite:quillmark.db"}, {"query", "SELECT $1 AS v"}, {"values", Json::array({deep})}});
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(body_of(text), Json::array({{{"v", deep}}}));
}

TEST(PayloadDepth, StoreFileSizeFollowsItsContent) {
  TempHome home("quillmark-depth-store");
  DevhostProcess host(home.path);
  auto rid = body_of(host.call("plugin:store|load", {{"path", "settings.json"}}));
  // As deep as a request may go.
  Json value = Json::parse(nested_array(120, R"({"a":"b"})"));
  ASSERT_EQ(host.call("plugin:store|set", {{"rid", rid}, {"key", "settings"}, {"value", value}}).status, 200);
  ASSERT_EQ(host.call("plugin:store|save", {{"rid", rid}}).status, 200);
  const fs::path file = host.data_dir() / "settings.json";
  const std::size_t content = Json({{"settings", value}}).dump().size();
  EXPECT_LT(fs::file_size(file), content + 64) << "content of " << content << " bytes";
  EXPECT_EQ(Json::parse(read_all(file)), Json({{"settings", value}}));
}

}  // namespace
