/*
 * Builds the access table for module commands from JSON and checks calls against it.
 * parse_capability_table reads numbered scopes, per-module scopes and each command key's entries;
 * check_capability keeps the entries whose window matches the call, and whose origin is local when
 * the entry asks for it, and merges their scopes with the module's into one CommandScope.
 * capability_check_from wraps both into a callable check.
 */
#include "shell/capability.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace shell {

namespace {

// Absent lists stay empty; patterns keep their order and duplicates here, and a single non-text
// pattern fails the whole scope.
Result<CommandScope> read_scope(const Json& data, const std::string& where) {
  if (!data.is_object()) return fail(where + " is not an object");
  CommandScope scope;
  for (const char* list : {"allow", "deny"}) {
    auto found = data.find(list);
    if (found == data.end()) continue;
    if (!found->is_array()) return fail(fmt::format("{}.{} is not a list", where, list));
    for (const auto& pattern : *found) {
      if (!pattern.is_string()) return fail(fmt::format("{}.{} holds a pattern that is not a text", where, list));
      (std::string_view(list) == "allow" ? scope.allow : scope.deny).push_back(pattern.get<std::string>());
    }
  }
  return scope;
}

Result<CapabilityEntry> read_entry(const Json& data, const std::string& key,
                                   const std::map<int, CommandScope>& scopes) {
  if (!data.is_object()) return fail("an entry of " + key + " is not an object");
  CapabilityEntry entry;
  auto window = data.find("window");
  if (window == data.end() || !window->is_string()) return fail("an entry of " + key + " names no window");
  entry.window = window->get<std::string>();
  auto origin = data.find("origin");
  // Only the origin value "local" is accepted; any other value rejects the whole table.
  if (origin == data.end() || *origin != "local")
    return fail("an entry of " + key + " is not bound to the local origin");
  auto scope = data.find("scope");
  if (scope != data.end()) {
    if (!scope->is_number_integer()) return fail("an entry of " + key + " has a scope that is not a number");
    entry.scope = scope->get<int>();
    // Scopes are parsed before entries so that each scope number can be checked against them here.
    if (!scopes.contains(*entry.scope)) return fail(fmt::format("{} names the unknown scope {}", key, *entry.scope));
  }
  return entry;
}

// Example: "plugin:fs|read" gives "fs"; a key without the prefix gives an empty view.
std::string_view module_of(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (key.rfind(prefix, 0) != 0) return {};
  auto rest = key.substr(prefix.size());
  return rest.substr(0, rest.find('|'));
}

// Adds only patterns not already present, so the first occurrence fixes a pattern's place.
void append(std::vector<std::string>& into, const std::vector<std::string>& from) {
  for (const auto& pattern : from) {
    if (std::find(into.begin(), into.end(), pattern) == into.end()) into.push_back(pattern);
  }
}

}  // namespace

Result<CapabilityTable> parse_capability_table(const Json& data) {
  if (!data.is_object()) return fail("the capability table is not a JSON object");
  CapabilityTable table;
  const Json scopes = data.value("scopes", Json::object());
  const Json module_scopes = data.value("moduleScopes", Json::object());
  for (const auto& [number, scope_data] : scopes.items()) {
    int id = 0;
    try {
      id = std::stoi(number);
    } catch (...) {
      return fail("the capability table has a scope whose name is not a number: " + number);
    }
    auto scope = read_scope(scope_data, "scope " + number);
    if (!scope) return scope.failure();
    table.scopes[id] = std::move(*scope);
  }
  for (const auto& [module, scope_data] : module_scopes.items()) {
    auto scope = read_scope(scope_data, "the scope of module " + module);
    if (!scope) return scope.failure();
    table.module_scopes[module] = std::move(*scope);
  }
  auto allowed = data.find("allow");
  if (allowed == data.end() || !allowed->is_object()) return fail("the capability table holds no allowed commands");
  for (const auto& [key, entries] : allowed->items()) {
    // An empty or non-list entry set fails the whole table rather than denying just that command.
    if (!entries.is_array() || entries.empty()) return fail(key + " has no entries");
    auto& kept = table.allowed[key];
    for (const auto& entry_data : entries) {
      auto entry = read_entry(entry_data, key, table.scopes);
      if (!entry) return entry.failure();
      kept.push_back(std::move(*entry));
    }
  }
  return table;
}

Result<CommandScope> check_capability(const CapabilityTable& table, const AppHandle& app, const IpcRequest& call) {
  const bool local =
      std::find(app.local_origins.begin(), app.local_origins.end(), call.origin) != app.local_origins.end();
  auto found = table.allowed.find(call.command);
  bool matched = false;
  CommandScope scope;
  if (found != table.allowed.end()) {
    for (const auto& entry : found->second) {
      // Every matching entry counts, not only the first; an entry without a scope still allows the
      // call but adds no patterns.
      if (entry.window != call.window_label || (entry.local_origin && !local)) continue;
      matched = true;
      if (!entry.scope) continue;
      // read_entry accepts only numbers present in table.scopes, so for a parsed table this lookup
      // finds its scope.
      const CommandScope& numbered = table.scopes.at(*entry.scope);
      // Example: matching entries with scopes 1 (allow a, b) and 2 (allow b, c) give allow a, b,
      // c.
      append(scope.allow, numbered.allow);
      append(scope.deny, numbered.deny);
    }
  }
  // A command with no key, or whose entries all miss the window or the origin, is refused.
  if (!matched) return fail(fmt::format("Command {} not allowed by ACL", call.command));
  auto module_scope = table.module_scopes.find(module_of(call.command));
  if (module_scope != table.module_scopes.end()) {
    append(scope.allow, module_scope->second.allow);
    append(scope.deny, module_scope->second.deny);
  }
  return scope;
}

CapabilityCheck capability_check_from(const Json& data) {
  auto table = parse_capability_table(data);
  if (!table) {
    std::string reason = "the capability table cannot be read: " + table.error();
    // A table that fails to parse yields a check that refuses every call with the parse error.
    return [reason](const AppHandle&, const IpcRequest&) -> Result<CommandScope> { return fail(reason); };
  }
  // Parsed once; every copy of the returned check shares this one table.
  auto shared = std::make_shared<const CapabilityTable>(std::move(*table));
  return [shared](const AppHandle& app, const IpcRequest& call) { return check_capability(*shared, app, call); };
}

}  // namespace shell
