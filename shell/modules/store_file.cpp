#include "store_file.h"

#include <fmt/format.h>

#include <algorithm>

#include "shell/file_read.h"
#include "shell/file_write.h"
#include "shell/path_text.h"
#include "shell/sys_error.h"

namespace shell::modules {

namespace {

std::string label_of(const StoreFile& store, const std::string& key) {
  return fmt::format("{} {} ({})", store.application, key, utf8_from_path(store.path.filename()));
}

SecretOwner owner_of(const StoreFile& store, const std::string& key) {
  return SecretOwner{store.application, label_of(store, key), utf8_from_path(store.path)};
}

// A save cut short (the process killed) leaves its temporary copy of the whole store
// beside the file, under the name that replace_file_atomically gives it.
void remove_leftover_copies(const std::filesystem::path& file) {
  const std::string prefix = utf8_from_path(replacement_copy_prefix(file));
  constexpr std::size_t kUniqueSuffix = 6;  // mkstemp's XXXXXX
  std::error_code error;
  for (std::filesystem::directory_iterator it(file.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = utf8_from_path(it->path().filename());
    if (name.size() != prefix.size() + kUniqueSuffix || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) std::filesystem::remove(it->path(), ignored);
  }
}

// The keyring keeps exactly the secrets that the file names: one left by a save that
// was cut short, or named by a file since replaced, goes.
void release_unnamed_secrets(const StoreFile& store, const Json& file_values) {
  if (store.protected_keys.empty()) return;
  std::vector<std::string> named;
  std::vector<std::string> labels;
  for (const auto& key : store.protected_keys) {
    labels.push_back(label_of(store, key));
    auto found = file_values.find(key);
    if (found != file_values.end() && found->is_string()) named.push_back(found->get<std::string>());
  }
  release_secrets_except(owner_of(store, store.protected_keys.front()), named, labels);
}

std::string json_text(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// One key to a line, each value compact: indenting nested values would make the file
// grow with the square of their depth.
std::string file_text(const Json& values) {
  if (values.empty()) return "{}";
  std::string text = "{";
  const char* separator = "\n  ";
  for (const auto& [key, value] : values.items()) {
    text += separator;
    text += json_text(Json(key));
    text += ": ";
    text += json_text(value);
    separator = ",\n  ";
  }
  text += "\n}";
  return text;
}

}  // namespace

bool StoreFile::is_protected(const std::string& key) const {
  return std::find(protected_keys.begin(), protected_keys.end(), key) != protected_keys.end();
}

Status load_store_file(StoreFile& store) {
  Json values = Json::object();
  std::error_code error;
  if (std::filesystem::exists(store.path, error)) {
    auto text = read_file_text(store.path);
    if (!text) return fail(fmt::format("failed to read store file {}: {}", utf8_from_path(store.path), text.error()));
    values = Json::parse(*text, nullptr, false);
    if (values.is_discarded() || !values.is_object()) {
      return fail(fmt::format("the store file {} does not hold a JSON object", utf8_from_path(store.path)));
    }
  } else if (error) {
    return fail(fmt::format("failed to read store file {}: {}", utf8_from_path(store.path), os_error_text(error)));
  }

  remove_leftover_copies(store.path);
  release_unnamed_secrets(store, values);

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
                                utf8_from_path(store.path.filename()), text.error()));
      }
      fresh.emplace_back(key, *text);
      sealed[key] = {clear, *text};
    }
    *found = sealed[key].text;
  }

  std::error_code error;
  std::filesystem::create_directories(store.path.parent_path(), error);
  Replacement written;
  if (error) {
    written.done = fail(os_error_text(error));
  } else {
    written = replace_file_atomically(store.path, file_text(out));
  }
  if (!written.done) {
    if (written.placed) {
      // The new file is in place but may yet give way to the old one after a power cut:
      // the secrets of both stay, and the next load lets go of those that no file names.
      store.sealed = std::move(sealed);
    } else {
      release_fresh();
    }
    return fail(fmt::format("failed to save store file {}: {}", utf8_from_path(store.path), written.done.error()));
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
