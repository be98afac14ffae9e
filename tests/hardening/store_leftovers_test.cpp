// What a store leaves behind: copies of a save cut short, and keyring items that no
// store file names. Runs in a keyring of its own (see CMakeLists.txt), so every item
// of the application in it is this test's.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <set>

#include "hardening_support.h"

namespace {

using namespace hardening;
using testing_support::DevhostProcess;

const std::string kToken = "eyJhbGciOiJIUzI1NiJ9.eyJleHAiOjQxMDI0NDQ4MDB9.c2lnbmF0dXJl";

// Item ids of the application's protected values, read the way any keyring client
// would: by the application attribute alone.
std::set<std::string> keyring_items() {
  static const SecretSchema any = {"app.shell.ProtectedValue",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}}};
  GError* error = nullptr;
  GList* found = secret_password_search_sync(&any, SECRET_SEARCH_ALL, nullptr, &error, "application",
                                             "app.quillmark.desktop", nullptr);
  EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
  if (error != nullptr) g_error_free(error);
  std::set<std::string> items;
  for (GList* node = found; node != nullptr; node = node->next) {
    GHashTable* attributes = secret_retrievable_get_attributes(static_cast<SecretRetrievable*>(node->data));
    const auto* item = static_cast<const char*>(g_hash_table_lookup(attributes, "item"));
    items.insert(item != nullptr ? item : "");
    g_hash_table_unref(attributes);
  }
  g_list_free_full(found, g_object_unref);
  return items;
}

// Item ids that the store file names.
std::set<std::string> named_items(const fs::path& file) {
  std::set<std::string> items;
  Json stored = Json::parse(read_all(file), nullptr, false);
  if (!stored.is_object()) return items;
  for (const auto& [key, value] : stored.items()) {
    const std::string prefix = "protected:secret-service:";
    if (value.is_string() && value.get<std::string>().rfind(prefix, 0) == 0) {
      items.insert(value.get<std::string>().substr(prefix.size()));
    }
  }
  return items;
}

struct AuthStore {
  explicit AuthStore(DevhostProcess& host) : host(host) {
    rid = body_of(host.call("plugin:store|load", {{"path", "auth.json"}}));
    EXPECT_TRUE(rid.is_number_integer()) << rid;
  }
  void sign_in(const std::string& token) {
    EXPECT_EQ(host.call("plugin:store|set", {{"rid", rid}, {"key", "auth_token"}, {"value", token}}).status, 200);
    EXPECT_EQ(host.call("plugin:store|save", {{"rid", rid}}).status, 200);
  }
  void sign_out() {
    EXPECT_EQ(host.call("plugin:store|delete", {{"rid", rid}, {"key", "auth_token"}}).status, 200);
    EXPECT_EQ(host.call("plugin:store|save", {{"rid", rid}}).status, 200);
  }
  Json get() { return body_of(host.call("plugin:store|get", {{"rid", rid}, {"key", "auth_token"}})); }

  DevhostProcess& host;
  Json rid;
};

TEST(StoreLeftovers, KeyringHoldsExactlyWhatTheFileNames) {
  TempHome home("quillmark-leftover-keys");
  const fs::path file = home.path / "data" / "app.quillmark.desktop" / "auth.json";
  {
    DevhostProcess host(home.path);
    AuthStore store(host);
    store.sign_in(kToken);
    EXPECT_EQ(keyring_items(), named_items(file));
    EXPECT_EQ(named_items(file).size(), 1u);
    store.sign_in("second.token.value");
    EXPECT_EQ(keyring_items(), named_items(file));
    store.sign_out();
    EXPECT_EQ(keyring_items(), std::set<std::string>{});
    store.sign_in(kToken);
  }
  // Across a restart, sign-in and sign-out keep to the same rule.
  {
    DevhostProcess host(home.path);
    AuthStore store(host);
    EXPECT_EQ(store.get(), Json::array({kToken, true}));
    EXPECT_EQ(keyring_items(), named_items(file));
    store.sign_in("third.token.value");
    EXPECT_EQ(keyring_items(), named_items(file));
    store.sign_out();
    EXPECT_EQ(keyring_items(), std::set<std::string>{});
  }
}

// An item as a save leaves it when the process dies after the keyring took the secret
// and before the file was replaced; `store` empty for one made before items carried
// their store.
void plant_orphan(const std::string& item, const std::string& store) {
  static const SecretSchema full = {"app.shell.ProtectedValue",
                                    SECRET_SCHEMA_NONE,
                                    {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"item", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"store", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, {}}}};
  GError* error = nullptr;
  const char* label = "app.quillmark.desktop auth_token (auth.json)";
  const gboolean stored =
      store.empty() ? secret_password_store_sync(&full, SECRET_COLLECTION_DEFAULT, label, "\"orphan\"", nullptr, &error,
                                                 "application", "app.quillmark.desktop", "item", item.c_str(), nullptr)
                    : secret_password_store_sync(&full, SECRET_COLLECTION_DEFAULT, label, "\"orphan\"", nullptr, &error,
                                                 "application", "app.quillmark.desktop", "item", item.c_str(), "store",
                                                 store.c_str(), nullptr);
  ASSERT_TRUE(stored) << (error != nullptr ? error->message : "");
}

TEST(StoreLeftovers, ItemsNoFileNamesGoWhenTheStoreLoads) {
  TempHome home("quillmark-leftover-orphans");
  const fs::path file = home.path / "data" / "app.quillmark.desktop" / "auth.json";
  {
    DevhostProcess host(home.path);
    AuthStore store(host);
    store.sign_in(kToken);
  }
  const std::set<std::string> named = named_items(file);
  ASSERT_EQ(named.size(), 1u);
  plant_orphan("11111111-1111-4111-8111-111111111111", file.string());
  plant_orphan("22222222-2222-4222-8222-222222222222", "");
  // Another data folder's store (another user account's files, say) is not this one's.
  const std::string foreign = "33333333-3333-4333-8333-333333333333";
  plant_orphan(foreign, (home.path / "other" / "auth.json").string());
  ASSERT_EQ(keyring_items().size(), 4u);

  DevhostProcess host(home.path);
  AuthStore store(host);
  EXPECT_EQ(store.get(), Json::array({kToken, true}));
  std::set<std::string> expected = named;
  expected.insert(foreign);
  EXPECT_EQ(keyring_items(), expected);
}

TEST(StoreLeftovers, CopiesOfASaveCutShortGoWhenTheStoreLoads) {
  TempHome home("quillmark-leftover-copies");
  const fs::path data = home.path / "data" / "app.quillmark.desktop";
  const std::string own[] = {".settings.json.tmp-Ab12Cd", ".auth.json.tmp-zz9XY8"};
  const std::string others[] = {".notes.json.tmp-Ab12Cd", ".settings.json.tmp-toolong1", "settings.json.tmp-Ab12Cd",
                                ".settings.json.bak"};
  for (const auto& name : own) write_all(data / name, R"({"settings":{"pharmacy_name":"copy"}})");
  for (const auto& name : others) write_all(data / name, "kept");
  write_all(data / "settings.json", R"({"settings":{"pharmacy_name":"甲"}})");

  DevhostProcess host(home.path);
  for (const char* store : {"settings.json", "auth.json"}) {
    ASSERT_EQ(host.call("plugin:store|load", {{"path", store}}).status, 200) << store;
  }
  for (const auto& name : own) EXPECT_FALSE(fs::exists(data / name)) << name;
  for (const auto& name : others) EXPECT_EQ(read_all(data / name), "kept") << name;
  EXPECT_EQ(Json::parse(read_all(data / "settings.json")), Json::parse(R"({"settings":{"pharmacy_name":"甲"}})"));
}

}  // namespace
