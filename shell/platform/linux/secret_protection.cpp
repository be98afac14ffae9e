// Secrets kept by the Secret Service (the user's keyring) through libsecret. Each
// protected value is one keyring item under a fresh random id; the file holds only
// "protected:secret-service:<id>". A new save makes a new item and the old one is
// released once the file no longer names it, so a crash between the two leaves the
// file naming an item that still exists.
#include "shell/secret_protection.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>

namespace shell {

namespace {

// Every protected text starts with this prefix, and the rest is the keyring item's id.
constexpr std::string_view kServicePrefix = "protected:secret-service:";

const SecretSchema* schema() {
  // The schema name and three string attributes: lookups match on application and item, and store
  // records which store made the item; the entry with a null name ends the list.
  static const SecretSchema value = {"app.shell.ProtectedValue",
                                     SECRET_SCHEMA_NONE,
                                     {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {"item", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {"store", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                     0,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};
  return &value;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

std::string failure_text(std::string_view what, GError* error) {
  // Takes ownership of the GError so it is freed on every path, and falls back to a fixed text
  // when none was set.
  std::unique_ptr<GError, ErrorFree> owned(error);
  return std::string(what) + ": " + (error != nullptr ? error->message : "unknown error");
}

std::string item_of(std::string_view protected_text) {
  // rfind from position 0 matches only at the start; any other text, and a bare prefix, gives an
  // empty id, which callers treat as not protected.
  if (protected_text.rfind(kServicePrefix, 0) != 0) return {};
  return std::string(protected_text.substr(kServicePrefix.size()));
}

}  // namespace

Result<std::string> protect_secret(const SecretOwner& owner, std::string_view clear) {
  // Each save gets a fresh random UUID as its item id, so an earlier item is never overwritten and
  // stays until it is released.
  std::unique_ptr<gchar, decltype(&g_free)> id(g_uuid_string_random(), g_free);
  std::string secret(clear);
  GError* error = nullptr;
  // Stores into the default collection under the owner's label, tagged with all three attributes;
  // the trailing null ends the attribute list.
  gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, owner.label.c_str(), secret.c_str(),
                                               nullptr, &error, "application", owner.application.c_str(), "item",
                                               id.get(), "store", owner.store.c_str(), nullptr);
  if (!stored) return fail(failure_text("the Secret Service cannot keep the secret", error));
  return std::string(kServicePrefix) + id.get();
}

Result<std::string> unprotect_secret(const SecretOwner& owner, std::string_view protected_text) {
  std::string item = item_of(protected_text);
  if (item.empty()) return fail("the value was not protected by the Secret Service");
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "application", owner.application.c_str(),
                                              "item", item.c_str(), nullptr);
  // A failed lookup sets error, while a lookup that finds nothing returns null with no error, so
  // the two get different texts.
  if (error != nullptr) return fail(failure_text("the Secret Service cannot give the secret", error));
  if (secret == nullptr) return fail("the Secret Service holds no secret for the value");
  std::string clear(secret);
  // secret_password_free clears the secret's memory before freeing it, once the copy into clear is
  // made.
  secret_password_free(secret);
  return clear;
}

void release_secret(const SecretOwner& owner, std::string_view protected_text) {
  std::string item = item_of(protected_text);
  if (item.empty()) return;
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "application", owner.application.c_str(), "item", item.c_str(),
                             nullptr);
  // Release failures are dropped, and the item then stays in the keyring.
  if (error != nullptr) g_error_free(error);
}

void release_secrets_except(const SecretOwner& owner, const std::vector<std::string>& kept,
                            const std::vector<std::string>& legacy_labels) {
  std::vector<std::string> kept_items;
  for (const auto& text : kept) kept_items.push_back(item_of(text));
  GError* error = nullptr;
  // Searches every item of this application across all stores; a failed search releases nothing.
  GList* found = secret_password_search_sync(schema(), SECRET_SEARCH_ALL, nullptr, &error, "application",
                                             owner.application.c_str(), nullptr);
  if (error != nullptr) {
    g_error_free(error);
    return;
  }
  for (GList* node = found; node != nullptr; node = node->next) {
    auto* secret = static_cast<SecretRetrievable*>(node->data);
    GHashTable* attributes = secret_retrievable_get_attributes(secret);
    const auto* item = static_cast<const char*>(g_hash_table_lookup(attributes, "item"));
    const auto* store = static_cast<const char*>(g_hash_table_lookup(attributes, "store"));
    bool ours = false;
    // An item with a store attribute is ours only when the store matches; an item without one is
    // judged by its label against legacy_labels.
    if (store != nullptr) {
      ours = owner.store == store;
    } else {
      std::unique_ptr<gchar, decltype(&g_free)> label(secret_retrievable_get_label(secret), g_free);
      ours = label && std::find(legacy_labels.begin(), legacy_labels.end(), label.get()) != legacy_labels.end();
    }
    // Items still named by a kept text survive, and the rest are cleared one at a time through
    // release_secret.
    if (ours && item != nullptr && std::find(kept_items.begin(), kept_items.end(), item) == kept_items.end()) {
      release_secret(owner, std::string(kServicePrefix) + item);
    }
    // Each item's attribute table is released here, and the list's items go through g_object_unref
    // below.
    g_hash_table_unref(attributes);
  }
  g_list_free_full(found, g_object_unref);
}

}  // namespace shell
