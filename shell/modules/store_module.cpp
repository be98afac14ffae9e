// plugin:store|...: key-value stores kept as JSON files in the data folder, named by
// resource ids. Values live in memory until `save` writes the file.
#include <fmt/format.h>

#include <map>
#include <memory>
#include <mutex>

#include "module_args.h"
#include "shell/modules.h"
#include "shell/path_scope.h"
#include "shell/path_text.h"
#include "store_file.h"

namespace shell {

namespace {

using modules::StoreFile;

// by_rid answers the store commands; rid_by_path makes a second load of the same resolved path
// return its existing id. next_rid starts at 1 and only grows.
struct StoreState {
  std::mutex mutex;
  std::int64_t next_rid = 1;
  std::map<std::int64_t, std::shared_ptr<StoreFile>> by_rid;
  std::map<std::filesystem::path, std::int64_t> rid_by_path;
};

// A store file lies below the data folder; its name is the caller's, so it is confined.
Result<std::filesystem::path> store_path(const ModuleCall& call) {
  auto path = read_string_arg(call.request, "path");
  if (!path) return path.failure();
  auto data = modules::data_folder(call.app);
  if (!data) return data.failure();
  auto as_path = path_from_utf8(*path);
  if (!as_path) return fail(invalid_args_text(call.request.command, "path", as_path.error()));
  auto resolved = resolve_path(*data, *as_path);
  if (path->find('\0') != std::string::npos || !path_allowed(resolved, {"$APPDATA/**"}, {}, *data)) {
    return fail("forbidden path: " + utf8_from_path(resolved));
  }
  return resolved;
}

// Collects the keys the configuration marks as protected for this file: each entry's path is
// resolved against the data folder and compared with the resolved store path. Without a context or
// folders the store has no protected keys.
std::vector<std::string> protected_keys_for(const AppHandle& app, const std::filesystem::path& file) {
  std::vector<std::string> keys;
  if (app.context == nullptr || !app.folders) return keys;
  for (const auto& entry : app.context->config.protected_store_keys) {
    auto entry_path = path_from_utf8(entry.path);
    if (entry_path && resolve_path(app.folders->data, *entry_path) == file) keys.push_back(entry.key);
  }
  return keys;
}

IpcReply load(StoreState& state, const ModuleCall& call) {
  auto path = store_path(call);
  if (!path) return IpcReply::failure(path.error());
  // The module lock is held through reading the file, so two loads of one path cannot both create
  // a store.
  std::lock_guard lock(state.mutex);
  auto known = state.rid_by_path.find(*path);
  if (known != state.rid_by_path.end()) return IpcReply::value(known->second);
  auto store = std::make_shared<StoreFile>();
  store->path = *path;
  store->protected_keys = protected_keys_for(call.app, *path);
  store->application = call.app.context != nullptr ? call.app.context->config.identifier : std::string();
  {
    // load_store_file works on the fields that the store's mutex guards, so the mutex is taken
    // even though no other caller can reach the store yet.
    std::lock_guard store_lock(store->mutex);
    auto loaded = modules::load_store_file(*store);
    // On failure nothing is registered and no id is spent; a later load reads the file again.
    if (!loaded) return IpcReply::failure(loaded.error());
  }
  std::int64_t rid = state.next_rid++;
  state.by_rid[rid] = store;
  state.rid_by_path[*path] = rid;
  return IpcReply::value(rid);
}

IpcReply get_store(StoreState& state, const ModuleCall& call) {
  auto path = store_path(call);
  if (!path) return IpcReply::failure(path.error());
  std::lock_guard lock(state.mutex);
  auto known = state.rid_by_path.find(*path);
  // Reports a store already loaded for this path, or null; it never loads one.
  if (known == state.rid_by_path.end()) return IpcReply::null();
  return IpcReply::value(known->second);
}

Result<std::shared_ptr<StoreFile>> store_of(StoreState& state, const IpcRequest& request) {
  auto rid = modules::read_integer_arg(request, "rid");
  if (!rid) return rid.failure();
  // Only the lookup runs under the module lock. The store's own lock is taken after this returns,
  // so no command waits for the module lock while holding a store lock.
  std::lock_guard lock(state.mutex);
  auto found = state.by_rid.find(*rid);
  if (found == state.by_rid.end()) return fail(fmt::format("resource id {} is invalid", *rid));
  return found->second;
}

// One store command: finds the store by `rid` and runs `body` under its lock.
template <class Body>
ModuleCommandSpec store_command(std::shared_ptr<StoreState> state, Body body) {
  return {[state, body](const ModuleCall& call) -> IpcReply {
    auto store = store_of(*state, call.request);
    if (!store) return IpcReply::failure(store.error());
    // The store's mutex is held for the whole body, so commands on one store run one at a time
    // while different stores do not wait on each other.
    std::lock_guard lock((*store)->mutex);
    return body(**store, call.request);
  }};
}

template <class Body>
ModuleCommandSpec keyed_command(std::shared_ptr<StoreState> state, Body body) {
  return store_command(std::move(state), [body](StoreFile& store, const IpcRequest& request) -> IpcReply {
    auto key = read_string_arg(request, "key");
    // A missing or non-string key fails before the body runs.
    if (!key) return IpcReply::failure(key.error());
    return body(store, request, *key);
  });
}

IpcReply get(StoreFile& store, const IpcRequest&, const std::string& key) {
  // An unreadable protected value fails the read instead of being reported as absent.
  auto unreadable = store.unreadable.find(key);
  if (unreadable != store.unreadable.end()) {
    return IpcReply::failure(fmt::format("the value of {} cannot be read: {}", key, unreadable->second.reason));
  }
  auto found = store.values.find(key);
  // The reply is a pair [value, found]: a missing key gives [null, false], while a key set to null
  // gives [null, true].
  if (found == store.values.end()) return IpcReply::value(Json::array({nullptr, false}));
  return IpcReply::value(Json::array({*found, true}));
}

IpcReply set(StoreFile& store, const IpcRequest& request, const std::string& key) {
  auto value = read_arg(request, "value");
  if (!value) return IpcReply::failure(value.error());
  // get checks unreadable first, so without this erase it would keep failing after the new value
  // is set. This erase and load's removal from values keep the two maps disjoint.
  store.unreadable.erase(key);
  store.values[key] = **value;
  return IpcReply::null();
}

IpcReply erase(StoreFile& store, const IpcRequest&, const std::string& key) {
  bool existed = store.unreadable.erase(key) > 0;
  // values.erase stands left of the ||, so it always runs. The result is true when either map held
  // the key.
  existed = store.values.erase(key) > 0 || existed;
  return IpcReply::value(existed);
}

IpcReply has(StoreFile& store, const IpcRequest&, const std::string& key) {
  // A key whose protected value cannot be read still counts as present.
  return IpcReply::value(store.values.contains(key) || store.unreadable.contains(key));
}

}  // namespace

Module store_module() {
  auto state = std::make_shared<StoreState>();
  Module module;
  module.name = "store";
  module.commands["load"] = {[state](const ModuleCall& call) { return load(*state, call); }};
  module.commands["get_store"] = {[state](const ModuleCall& call) { return get_store(*state, call); }};
  module.commands["get"] = keyed_command(state, get);
  module.commands["set"] = keyed_command(state, set);
  module.commands["delete"] = keyed_command(state, erase);
  module.commands["has"] = keyed_command(state, has);
  module.commands["keys"] = store_command(state, [](StoreFile& store, const IpcRequest&) {
    Json keys = Json::array();
    // Readable keys come first, then unreadable ones. Because the two maps are kept disjoint, no
    // key is listed twice, and the count matches length.
    for (const auto& [key, value] : store.values.items()) keys.push_back(key);
    for (const auto& [key, value] : store.unreadable) keys.push_back(key);
    return IpcReply::value(std::move(keys));
  });
  // The values and entries that can be read; an unreadable protected value is left out.
  module.commands["values"] = store_command(state, [](StoreFile& store, const IpcRequest&) {
    Json values = Json::array();
    for (const auto& [key, value] : store.values.items()) values.push_back(value);
    return IpcReply::value(std::move(values));
  });
  module.commands["entries"] = store_command(state, [](StoreFile& store, const IpcRequest&) {
    Json entries = Json::array();
    for (const auto& [key, value] : store.values.items()) entries.push_back(Json::array({key, value}));
    return IpcReply::value(std::move(entries));
  });
  module.commands["length"] = store_command(state, [](StoreFile& store, const IpcRequest&) {
    // Unreadable keys are counted as well, matching keys rather than values or entries.
    return IpcReply::value(store.values.size() + store.unreadable.size());
  });
  // Without defaults, resetting a store empties it, like clearing it.
  auto clear = [](StoreFile& store, const IpcRequest&) {
    store.values = Json::object();
    store.unreadable.clear();
    return IpcReply::null();
  };
  module.commands["clear"] = store_command(state, clear);
  // reset runs the same body as clear.
  module.commands["reset"] = store_command(state, clear);
  module.commands["reload"] = store_command(state, [](StoreFile& store, const IpcRequest&) {
    // Rereads the file into this store, replacing any changes in memory that were not saved.
    auto loaded = modules::load_store_file(store);
    return loaded ? IpcReply::null() : IpcReply::failure(loaded.error());
  });
  module.commands["save"] = store_command(state, [](StoreFile& store, const IpcRequest&) {
    auto saved = modules::save_store_file(store);
    return saved ? IpcReply::null() : IpcReply::failure(saved.error());
  });
  return module;
}

}  // namespace shell
