#pragma once
// The table of host commands that the pages may call, from which window and origin,
// and within which paths and addresses. Built once at start-up; read-only afterwards,
// so concurrent calls read it without a lock.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace shell {

struct CapabilityEntry {
  std::string window;        // the calling window's label, matched exactly
  bool local_origin = true;  // only pages that the host serves itself
  std::optional<int> scope;  // a numbered command scope of the table
};

struct CapabilityTable {
  // "plugin:<module>|<command>" -> its entries.
  std::map<std::string, std::vector<CapabilityEntry>, std::less<>> allowed;
  std::map<int, CommandScope> scopes;
  // Scopes that hold for every command of a module ("fs", "opener").
  std::map<std::string, CommandScope, std::less<>> module_scopes;
};

// Reads the table's data file (config/capabilities.json). Fails with a text naming
// what is wrong, so that a damaged table stops the start.
Result<CapabilityTable> parse_capability_table(const Json& data);

// One host command: the scope it may use (the union of its matching entries' scopes
// and its module's scope), or "Command {} not allowed by ACL".
Result<CommandScope> check_capability(const CapabilityTable& table, const AppHandle& app, const IpcRequest& call);

// The bridge's check over the table that `data` holds. A table that cannot be read
// refuses every host command.
CapabilityCheck capability_check_from(const Json& data);

}  // namespace shell
