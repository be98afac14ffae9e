// The capability table as the bridge applies it to every "plugin:" command.
#include "shell/capability.h"

#include <gtest/gtest.h>

#include "module_host.h"

namespace {

using modules_test::Caller;
using modules_test::error_of;
using modules_test::ModuleHost;
using shell::Json;

// Loads the shipped capabilities file and checks its shape and the scope each key grants.
TEST(CapabilityTable, HoldsTheKeysWithTheirScopes) {
  auto table = shell::parse_capability_table(
      Json::parse(modules_test::read_text(std::string(QUILLMARK_SOURCE_DIR) + "/config/capabilities.json")));
  ASSERT_TRUE(table) << table.error();
  // The key count is pinned, so adding or removing a key in the JSON file means updating this
  // number.
  EXPECT_EQ(table->allowed.size(), 127u);
  for (const auto& [key, entries] : table->allowed) {
    for (const auto& entry : entries) {
      EXPECT_EQ(entry.window, "main") << key;
      EXPECT_TRUE(entry.local_origin) << key;
    }
  }

  shell::AppHandle app;
  app.local_origins = {"quillmark://localhost"};
  // Builds a call from window "main" and the registered local origin, the only pairing that every
  // entry accepts. A refused check returns {"refused"}, so the comparison fails and names the key.
  auto scope_of = [&](const std::string& key) {
    shell::IpcRequest call;
    call.command = key;
    call.window_label = "main";
    call.origin = "quillmark://localhost";
    auto scope = shell::check_capability(*table, app, call);
    EXPECT_TRUE(scope) << key;
    return scope ? scope->allow : std::vector<std::string>{"refused"};
  };
  using List = std::vector<std::string>;
  const List folder_and_below = {"$APPDATA", "$APPDATA/**"};
  const List below = {"$APPDATA/**"};
  EXPECT_EQ(scope_of("plugin:fs|exists"), folder_and_below);
  EXPECT_EQ(scope_of("plugin:fs|mkdir"), folder_and_below);
  EXPECT_EQ(scope_of("plugin:fs|read_file"), below);
  EXPECT_EQ(scope_of("plugin:fs|write_file"), below);
  EXPECT_EQ(scope_of("plugin:fs|remove"), below);
  // An empty list means the command passes the check but grants no path or URL patterns.
  EXPECT_EQ(scope_of("plugin:fs|read_dir"), List{});
  EXPECT_EQ(scope_of("plugin:opener|open_url"), (List{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_EQ(scope_of("plugin:sql|select"), List{});
}

// Commands starting with "plugin:" are checked against the table, and names must match exactly
// (case, trailing space, bare prefix). Own commands skip the table whatever the caller.
TEST(CapabilityTable, BridgeChecksEveryHostCommandAndNoOwnCommand) {
  ModuleHost host;
  const Caller main_window;
  const Caller other_origin{"main", "http://evil.example"};
  const Caller other_window{"other", modules_test::kOwnOrigin};
  const Caller no_origin{"main", ""};
  struct Case {
    const char* command;
    Caller caller;
    const char* rejection;  // nullptr: answered by the command
  };
  // The ACL refusal is decided before the module lookup. A key held by the table but offered by no
  // module gets "not found", while a module command missing from the table gets the ACL refusal.
  const Case cases[] = {
      {"plugin:app|version", main_window, nullptr},
      {"plugin:window|set_position", main_window, "Command plugin:window|set_position not allowed by ACL"},
      {"plugin:app|version", other_origin, "Command plugin:app|version not allowed by ACL"},
      {"plugin:app|version", other_window, "Command plugin:app|version not allowed by ACL"},
      {"plugin:app|version", no_origin, "Command plugin:app|version not allowed by ACL"},
      {"plugin:sql|load", other_origin, "Command plugin:sql|load not allowed by ACL"},
      {"plugin:App|version", main_window, "Command plugin:App|version not allowed by ACL"},
      {"plugin:app|version ", main_window, "Command plugin:app|version  not allowed by ACL"},
      {"plugin:", main_window, "Command plugin: not allowed by ACL"},
      // Held by the table, offered by no module.
      {"plugin:fs|scope-app-index", main_window, "Command plugin:fs|scope-app-index not found"},
      {"plugin:fs|scope-app-recursive", main_window, "Command plugin:fs|scope-app-recursive not found"},
      {"plugin:menu|new", main_window, "Command plugin:menu|new not found"},
      // A module command that the table does not hold stays refused.
      {"plugin:fs|copy_file", main_window, "Command plugin:fs|copy_file not allowed by ACL"},
      // Own commands never meet the table.
      {"phone_list_inbox", other_origin, nullptr},
      {"phone_list_inbox", other_window, nullptr},
      {"phone_list_inboxx", main_window, "Command phone_list_inboxx not found"},
  };
  // Expected errors are compared as whole texts, so even the doubled space after a name with a
  // trailing space must match.
  for (const auto& c : cases) {
    auto reply = host.call(c.command, Json::object(), c.caller);
    if (c.rejection == nullptr) {
      EXPECT_FALSE(reply.failed()) << c.command << " from " << c.caller.window << " " << c.caller.origin << ": "
                                   << reply.error;
    } else {
      EXPECT_EQ(error_of(reply), c.rejection) << c.command << " from " << c.caller.window << " " << c.caller.origin;
    }
  }
  // Calls made without naming a caller are answered, and the app metadata commands return fixed
  // values.
  EXPECT_EQ(host.call("plugin:app|version").json, "0.1.0");
  EXPECT_EQ(host.call("plugin:app|name").json, "quillmark");
  EXPECT_EQ(host.call("plugin:app|identifier").json, "app.quillmark.desktop");
}

// The local origin is matched whole: an origin that only begins like it, or that it
// begins like, is another page.
TEST(CapabilityTable, OriginsThatOnlyLookLikeTheOwnOneMatchNoEntry) {
  // Each look-alike origin (longer host, extra characters, added port, truncated host, empty host)
  // is refused for several commands. The last check shows that the same command from the real
  // origin still succeeds, so the refusals come from origin matching and not from a broken host.
  ModuleHost host;
  for (const char* origin : {"quillmark://localhost.evil.example", "quillmark://localhostx", "quillmark://localhost:1",
                             "https://quillmark.localhost.evil.example", "quillmark://localhos", "quillmark://"}) {
    for (const char* command : {"plugin:app|version", "plugin:fs|exists", "plugin:store|load"}) {
      EXPECT_EQ(error_of(host.call(command, Json::object(), Caller{"main", origin})),
                std::string("Command ") + command + " not allowed by ACL")
          << command << " from " << origin;
    }
  }
  EXPECT_EQ(host.call("plugin:app|version", Json::object(), Caller{"main", modules_test::kOwnOrigin}).json, "0.1.0");
}

// A table that fails to parse gives an error naming the reason. The check built from the same data
// still exists and refuses every host command.
TEST(CapabilityTable, DamagedTableRefusesEveryHostCommand) {
  struct Case {
    Json data;
    const char* reason;
  };
  const Case cases[] = {
      {Json::array(), "not a JSON object"},
      {Json{{"allow", {{"plugin:fs|exists", Json::array({{{"window", "main"}, {"origin", "local"}, {"scope", 9}}})}}}},
       "unknown scope 9"},
      {Json{{"allow", {{"plugin:app|version", Json::array({{{"window", "main"}, {"origin", "*"}}})}}}},
       "not bound to the local origin"},
  };
  for (const auto& c : cases) {
    auto table = shell::parse_capability_table(c.data);
    ASSERT_FALSE(table) << c.data;
    EXPECT_NE(table.error().find(c.reason), std::string::npos) << table.error();
    auto check = shell::capability_check_from(c.data);
    shell::AppHandle app;
    shell::IpcRequest call;
    call.command = "plugin:app|version";
    // The call is refused with the unreadable-table message before window or origin are looked at,
    // even though both are left empty here.
    auto refused = check(app, call);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("the capability table cannot be read"), std::string::npos);
  }
}

}  // namespace
