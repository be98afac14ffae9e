// plugin:sql|load, execute, select, close: SQLite databases in the configuration folder,
// each served by its own pool of connections.
#include <fmt/format.h>

#include <map>
#include <memory>
#include <mutex>

#include "module_args.h"
#include "shell/modules.h"
#include "shell/path_text.h"
#include "shell/sys_error.h"
#include "sql_pool.h"
#include "sql_tunables.h"

namespace shell {

namespace {

using modules::SqlPool;
using modules::SqlReply;

// Loaded databases shared by the four commands and the end hook. The mutex guards only the map,
// never a running statement, because each command copies its pool pointer out before using it.
constexpr std::string_view kScheme = "sqlite:";

struct SqlState {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<SqlPool>, std::less<>> databases;  // by the address as loaded
};

// "sqlite:" and a plain file name; the file lies in the configuration folder, so the
// address cannot name a place outside it.
Result<std::filesystem::path> database_file_name(std::string_view address) {
  auto refuse = [&] {
    return fail(fmt::format(
        "invalid database address \"{}\": expected \"sqlite:\" followed by a file name in the configuration folder",
        address));
  };
  // rfind from position 0 can match only at the start, so this is a prefix test: "sqlite:app.db"
  // passes, "x-sqlite:app.db" does not.
  if (address.rfind(kScheme, 0) != 0) return refuse();
  auto name = address.substr(kScheme.size());
  // Refused: an empty name, the two folder names, a leading colon (such as ":memory:"), and any
  // slash, backslash or NUL. For example "sqlite:app.db" gives "app.db", while "sqlite:../app.db"
  // is refused for its slash.
  if (name.empty() || name == "." || name == ".." || name.front() == ':' ||
      name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return refuse();
  }
  auto file = path_from_utf8(name);
  if (!file) return refuse();
  return *file;
}

// Returns a copy of the shared pointer, so the pool stays alive for a statement running after the
// lock is released, even if close takes it out of the map meanwhile.
Result<std::shared_ptr<SqlPool>> loaded(SqlState& state, const std::string& db) {
  std::lock_guard lock(state.mutex);
  auto found = state.databases.find(db);
  if (found == state.databases.end()) return fail(fmt::format("database {} not loaded", db));
  return found->second;
}

IpcReply load(SqlState& state, const ModuleCall& call) {
  auto db = read_string_arg(call.request, "db");
  if (!db) return IpcReply::failure(db.error());
  auto name = database_file_name(*db);
  if (!name) return IpcReply::failure(name.error());
  if (!call.app.folders) return IpcReply::failure(call.app.folders.error());
  const auto& folder = call.app.folders->config;

  // The lock is held across preparing the files and opening the pool, so two loads of one address
  // cannot both open a pool. A repeated load returns the address without touching the files.
  std::lock_guard lock(state.mutex);
  if (state.databases.contains(*db)) return IpcReply::value(*db);
  auto private_folder = make_private_folder(folder);
  if (!private_folder) return IpcReply::failure(private_folder.error());
  // SQLite gives its journal files the database file's mode, so they follow.
  const std::filesystem::path suffixes[] = {"", "-wal", "-shm", "-journal"};
  // The main file (empty suffix) is always passed to make_private_file, even before it exists; a
  // journal companion is passed only when it already exists.
  for (const auto& suffix : suffixes) {
    std::filesystem::path file = folder / *name;
    file += suffix.native();
    std::error_code error;
    if (!suffix.empty() && !std::filesystem::exists(file, error)) continue;
    auto private_file = make_private_file(file);
    if (!private_file) return IpcReply::failure(private_file.error());
  }
  auto pool = SqlPool::open(folder / *name, modules::kConnectionsPerDatabase);
  if (!pool) return IpcReply::failure(pool.error());
  // Stored under the address text as given, which is the key that run and close look up.
  state.databases.emplace(*db, std::move(*pool));
  return IpcReply::value(*db);
}

IpcReply run(SqlState& state, const ModuleCall& call, SqlReply reply) {
  const IpcRequest& request = call.request;
  auto db = read_string_arg(request, "db");
  if (!db) return IpcReply::failure(db.error());
  auto query = read_string_arg(request, "query");
  if (!query) return IpcReply::failure(query.error());
  auto values = modules::read_optional_arg(request, "values");
  if (!values) return IpcReply::failure(values.error());
  // Absent or null values mean no parameters, an empty array.
  Json list = *values != nullptr ? **values : Json::array();
  if (!list.is_array()) {
    return IpcReply::failure(invalid_args_text(request.command, "values", invalid_type_text(list, "a sequence")));
  }
  auto pool = loaded(state, *db);
  if (!pool) return IpcReply::failure(pool.error());
  // The job captures query and list by reference, which holds because run blocks until the job's
  // result is back.
  auto result =
      (*pool)->run([&](sqlite3* connection) { return modules::run_sql_statement(connection, *query, list, reply); });
  if (!result) return IpcReply::failure(result.error());
  return IpcReply::value(std::move(*result));
}

IpcReply close(SqlState& state, const ModuleCall& call) {
  auto db = modules::read_optional_arg(call.request, "db");
  if (!db) return IpcReply::failure(db.error());
  std::vector<std::shared_ptr<SqlPool>> closing;  // closed outside the lock
  {
    std::lock_guard lock(state.mutex);
    // A missing or null db closes every database; a string closes only that one.
    if (*db == nullptr) {
      for (auto& [address, pool] : state.databases) closing.push_back(std::move(pool));
      state.databases.clear();
    } else {
      if (!(*db)->is_string()) {
        return IpcReply::failure(invalid_args_text(call.request.command, "db", invalid_type_text(**db, "a string")));
      }
      auto found = state.databases.find((*db)->get<std::string>());
      if (found == state.databases.end()) {
        return IpcReply::failure(fmt::format("database {} not loaded", (*db)->get<std::string>()));
      }
      closing.push_back(std::move(found->second));
      state.databases.erase(found);
    }
  }
  // Dropping these references once the lock is released lets each pool's destructor close it and
  // wait for its statements without blocking other commands. A pool still held by a running
  // execute or select closes when that call lets go of it.
  closing.clear();
  return IpcReply::value(true);
}

// The program's end: every database is closed before the process goes, so that its file
// holds every change by itself and no journal is left beside it. A statement still under
// way finishes first.
void close_all(SqlState& state) {
  std::vector<std::shared_ptr<SqlPool>> closing;
  {
    std::lock_guard lock(state.mutex);
    for (auto& [address, pool] : state.databases) closing.push_back(std::move(pool));
    state.databases.clear();
  }
  // close is called directly instead of waiting for the last reference, so pools still held by
  // calls in progress are closed here too.
  for (auto& pool : closing) pool->close();
}

}  // namespace

Module sql_module() {
  auto state = std::make_shared<SqlState>();
  Module module;
  module.name = "sql";
  module.commands["load"] = {[state](const ModuleCall& call) { return load(*state, call); }};
  module.commands["execute"] = {[state](const ModuleCall& call) { return run(*state, call, SqlReply::changes); }};
  module.commands["select"] = {[state](const ModuleCall& call) { return run(*state, call, SqlReply::rows); }};
  module.commands["close"] = {[state](const ModuleCall& call) { return close(*state, call); }};
  module.end = [state](AppHandle&) { close_all(*state); };
  return module;
}

}  // namespace shell
