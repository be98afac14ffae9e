#include "store_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "shell/file_write.h"
#include "shell/sys_error.h"

namespace shell::modules {

namespace {

SecretOwner owner_of(const StoreFile& store, const std::string& key) {
  return SecretOwner{store.application,
                     fmt::format("{} {} ({})", store.application, key, store.path.filename().string())};
}

std::string json_text(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

bool StoreFile::is_protected(const std::string& key) const {
  return std::find(protected_keys.begin(), protected_keys.end(), key) != protected_keys.end();
}

Status load_store_file(StoreFile& store) {
  Json values = Json::object();
  std::error_code error;
  if (std::filesystem::exists(store.path, error)) {
    std::ifstream in(store.path, std::ios::binary);
    if (!in) return fail(fmt::format("failed to read store file {}: {}", store.path.string(), last_os_error_text()));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    values = Json::parse(text, nullptr, false);
    if (values.is_discarded() || !values.is_object()) {
      return fail(fmt::format("the store file {} does not hold a JSON object", store.path.string()));
    }
  } else if (error) {
    return fail(fmt::format("failed to read store file {}: {}", store.path.string(), os_error_text(error)));
  }

  std::map<std::string, StoreFile::Unreadable> unreadable;
  std::map<std::string, StoreFile::Sealed> sealed;
  for (const auto& key : store.protected_keys) {
    auto found = values.find(key);
    if (found == values.end() || !found->is_string() || !is_protected_text(found->get_ref<const std::string&>())) {
      continue;  // absent, or kept in the clear by an older version: taken as it stands
    }
    std::string text = found->get<std::string>();
    auto clear = unprotect_secret(owner_of(store, key), text);
    Json value = clear ? Json::parse(*clear, nullptr, false) : Json();
    if (!clear || value.is_discarded()) {
      unreadable[key] = {text, clear ? std::string("the protected value is damaged") : clear.error()};
      values.erase(key);
      continue;
    }
    sealed[key] = {json_text(value), text};
    *found = std::move(value);
  }
  store.values = std::move(values);
  store.unreadable = std::move(unreadable);
  store.sealed = std::move(sealed);
  return success();
}

Status save_store_file(StoreFile& store) {
  Json out = store.values;
  std::map<std::string, StoreFile::Sealed> sealed;
  std::vector<std::pair<std::string, std::string>> fresh;  // made by this save
  auto release_fresh = [&] {
    for (const auto& [key, text] : fresh) release_secret(owner_of(store, key), text);
  };

  for (const auto& key : store.protected_keys) {
    auto found = out.find(key);
    if (found == out.end()) {
      auto kept = store.unreadable.find(key);
      if (kept != store.unreadable.end()) out[key] = kept->second.text;
      continue;
    }
    std::string clear = json_text(*found);
    auto previous = store.sealed.find(key);
    if (previous != store.sealed.end() && previous->second.clear_json == clear) {
      sealed[key] = previous->second;
    } else {
      auto text = protect_secret(owner_of(store, key), clear);
      if (!text) {
        release_fresh();
        return fail(fmt::format("{} of {} cannot be protected, so the store was not saved: {}", key,
                                store.path.filename().string(), text.error()));
      }
      fresh.emplace_back(key, *text);
      sealed[key] = {clear, *text};
    }
    *found = sealed[key].text;
  }

  std::error_code error;
  std::filesystem::create_directories(store.path.parent_path(), error);
  auto written = error ? Status(fail(os_error_text(error))) : replace_file_atomically(store.path, json_text(out, 2));
  if (!written) {
    release_fresh();
    return fail(fmt::format("failed to save store file {}: {}", store.path.string(), written.error()));
  }
  // The file names only the new texts now; the secrets behind the old ones can go.
  for (const auto& [key, old] : store.sealed) {
    auto now = sealed.find(key);
    if (now == sealed.end() || now->second.text != old.text) release_secret(owner_of(store, key), old.text);
  }
  store.sealed = std::move(sealed);
  return success();
}

}  // namespace shell::modules
