// The protected store value (auth.json, auth_token) against a real Secret Service. Runs
// under scripts/with-secret-service.sh, which gives it a private session bus and keyring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "devhost_process.h"
#include "shell/secret_protection.h"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing_support::DevhostProcess;
using testing_support::TempHome;

const std::string kToken = "eyJhbGciOiJIUzI1NiJ9.eyJleHAiOjQxMDI0NDQ4MDB9.c2lnbmF0dXJl";
const shell::SecretOwner kOwner{"app.quillmark.desktop", "test"};

Json body_of(const testing_support::HttpAnswer& answer) { return Json::parse(answer.body, nullptr, false); }

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The interface's token keeping: open "auth.json", then get / set / delete / save.
struct AuthStore {
  explicit AuthStore(DevhostProcess& host) : host(host) {
    rid = body_of(host.call("plugin:store|load", {{"path", "auth.json"}}));
    EXPECT_TRUE(rid.is_number_integer()) << rid;
  }
  testing_support::HttpAnswer get() { return host.call("plugin:store|get", {{"rid", rid}, {"key", "auth_token"}}); }
  void set(const std::string& token) {
    EXPECT_EQ(host.call("plugin:store|set", {{"rid", rid}, {"key", "auth_token"}, {"value", token}}).status, 200);
  }
  void erase() { EXPECT_EQ(host.call("plugin:store|delete", {{"rid", rid}, {"key", "auth_token"}}).status, 200); }
  testing_support::HttpAnswer save() { return host.call("plugin:store|save", {{"rid", rid}}); }

  DevhostProcess& host;
  Json rid;
};

std::string stored_text(const fs::path& file) {
  Json stored = Json::parse(read_all(file), nullptr, false);
  EXPECT_TRUE(stored.is_object()) << read_all(file);
  return stored.value("auth_token", "");
}

bool recoverable(const std::string& text) { return bool(shell::unprotect_secret(kOwner, text)); }

TEST(SecretProtection, RoundTripUntilReleased) {
  auto text = shell::protect_secret(kOwner, "{\"tok\": \"秘密\"}");
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(shell::is_protected_text(*text));
  EXPECT_EQ(text->find("秘密"), std::string::npos);
  auto clear = shell::unprotect_secret(kOwner, *text);
  ASSERT_TRUE(clear) << clear.error();
  EXPECT_EQ(*clear, "{\"tok\": \"秘密\"}");
  // Another application cannot read it.
  EXPECT_FALSE(shell::unprotect_secret({"app.other", "test"}, *text));
  shell::release_secret(kOwner, *text);
  EXPECT_FALSE(shell::unprotect_secret(kOwner, *text));
  EXPECT_FALSE(shell::unprotect_secret(kOwner, "protected:secret-service:"));
  EXPECT_FALSE(shell::unprotect_secret(kOwner, "protected:elsewhere:abc"));
}

TEST(ProtectedStoreValue, IsNeverWrittenInTheClearAndReadsBackAfterARestart) {
  TempHome temp("quillmark-secret");
  const fs::path& home = temp.path;
  const fs::path file = home / "data" / "app.quillmark.desktop" / "auth.json";
  std::string first;
  {
    DevhostProcess host(home);
    AuthStore store(host);
    EXPECT_EQ(body_of(store.get()), Json::array({nullptr, false}));
    store.set(kToken);
    ASSERT_EQ(store.save().status, 200);
    EXPECT_EQ(read_all(file).find(kToken), std::string::npos) << read_all(file);
    EXPECT_EQ(read_all(file).find("eyJ"), std::string::npos);
    first = stored_text(file);
    EXPECT_TRUE(shell::is_protected_text(first)) << first;
    // In memory the value is the token itself.
    EXPECT_EQ(body_of(store.get()), Json::array({kToken, true}));
    // Saving an unchanged token keeps the same protected text.
    ASSERT_EQ(store.save().status, 200);
    EXPECT_EQ(stored_text(file), first);
  }
  {
    DevhostProcess host(home);
    AuthStore store(host);
    EXPECT_EQ(body_of(store.get()), Json::array({kToken, true}));

    store.set("new.token.value");
    ASSERT_EQ(store.save().status, 200);
    std::string second = stored_text(file);
    EXPECT_NE(second, first);
    EXPECT_EQ(read_all(file).find("new.token.value"), std::string::npos);
    EXPECT_FALSE(recoverable(first)) << "the replaced secret stays in the keyring";
    EXPECT_TRUE(recoverable(second));

    store.erase();
    ASSERT_EQ(store.save().status, 200);
    EXPECT_FALSE(Json::parse(read_all(file)).contains("auth_token"));
    EXPECT_FALSE(recoverable(second)) << "the deleted secret stays in the keyring";
  }
}

TEST(ProtectedStoreValue, TokenFoundInTheClearIsStillReadAndProtectedAtTheNextSave) {
  TempHome temp("quillmark-secret");
  const fs::path& home = temp.path;
  const fs::path file = home / "data" / "app.quillmark.desktop" / "auth.json";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << Json{{"auth_token", "aaa.bbb.ccc"}}.dump();
  {
    DevhostProcess host(home);
    AuthStore store(host);
    EXPECT_EQ(body_of(store.get()), Json::array({"aaa.bbb.ccc", true}));
    ASSERT_EQ(store.save().status, 200);
    EXPECT_EQ(read_all(file).find("aaa.bbb.ccc"), std::string::npos);
    EXPECT_TRUE(shell::is_protected_text(stored_text(file)));
  }
  // Settings are no secret: they stay readable in their file.
  {
    DevhostProcess host(home);
    auto rid = body_of(host.call("plugin:store|load", {{"path", "settings.json"}}));
    host.call("plugin:store|set", {{"rid", rid}, {"key", "settings"}, {"value", {{"pharmacy_name", "甲"}}}});
    ASSERT_EQ(host.call("plugin:store|save", {{"rid", rid}}).status, 200);
    EXPECT_NE(read_all(file.parent_path() / "settings.json").find("甲"), std::string::npos);
  }
}

// Without a Secret Service the token is not saved at all, rather than saved in the clear.
TEST(ProtectedStoreValue, WithoutProtectionSaveFailsAndWritesNothing) {
  TempHome temp("quillmark-secret");
  const fs::path& home = temp.path;
  const fs::path file = home / "data" / "app.quillmark.desktop" / "auth.json";
  std::string kept;
  {
    DevhostProcess host(home);
    AuthStore store(host);
    store.set(kToken);
    ASSERT_EQ(store.save().status, 200);
    kept = read_all(file);
  }
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string saved_bus = bus != nullptr ? bus : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home / "no-bus").string()).c_str(), 1);
  {
    DevhostProcess host(home);
    if (bus != nullptr) setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus.c_str(), 1);
    AuthStore store(host);
    // The stored token cannot be recovered: reading it fails (the interface stays signed out).
    auto unreadable = store.get();
    EXPECT_EQ(unreadable.status, 400);
    EXPECT_NE(body_of(unreadable).get<std::string>().find("the value of auth_token cannot be read"), std::string::npos);
    // A save leaves the protected text as it was.
    ASSERT_EQ(store.save().status, 200);
    EXPECT_EQ(read_all(file), kept);

    store.set("clear.token.text");
    auto refused = store.save();
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(body_of(refused).get<std::string>().find("auth_token of auth.json cannot be protected, so the store "
                                                       "was not saved"),
              std::string::npos)
        << refused.body;
    EXPECT_EQ(read_all(file), kept);
    EXPECT_EQ(read_all(file).find("clear.token.text"), std::string::npos);
  }
  if (bus == nullptr) unsetenv("DBUS_SESSION_BUS_ADDRESS");
  // With the Secret Service back, the first token reads as before.
  {
    DevhostProcess host(home);
    AuthStore store(host);
    EXPECT_EQ(body_of(store.get()), Json::array({kToken, true}));
  }
}

TEST(ProtectedStoreValue, LostSecretReadsAsAFailureUntilANewTokenIsSet) {
  TempHome temp("quillmark-secret");
  const fs::path& home = temp.path;
  const fs::path file = home / "data" / "app.quillmark.desktop" / "auth.json";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << Json{{"auth_token", "protected:secret-service:00000000-0000-4000-8000-000000000000"}}.dump();
  DevhostProcess host(home);
  AuthStore store(host);
  EXPECT_EQ(store.get().status, 400);
  store.set(kToken);
  EXPECT_EQ(body_of(store.get()), Json::array({kToken, true}));
  ASSERT_EQ(store.save().status, 200);
  EXPECT_TRUE(recoverable(stored_text(file)));
}

}  // namespace
