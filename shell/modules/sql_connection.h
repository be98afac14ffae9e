#pragma once
// One SQLite connection as the SQL module uses it. Not shareable between threads: a
// connection is opened and used by one pool thread only.
#include <sqlite3.h>

#include <filesystem>
#include <memory>

#include "shell/ipc.h"
#include "shell/result.h"
#include "sql_tunables.h"

namespace shell::modules {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqlConnection = std::unique_ptr<sqlite3, SqliteCloser>;

// Opens (creating when missing) the database file with what every pooled connection
// needs: foreign keys enforced, the busy timeout, and commits that are on disk before
// they are acknowledged (write-ahead log, synchronous FULL).
Result<SqlConnection> open_sql_connection(const std::filesystem::path& file);

enum class SqlReply {
  changes,  // [rows affected, last inserted row id]
  rows,     // [{column: value, ...}, ...]
};

// Runs exactly one statement with its "$1", "$2", ... bound by number from `values`.
// A text holding more than one statement is refused before anything runs. Errors are
// SQLite's own texts.
Result<Json> run_sql_statement(sqlite3* db, std::string_view query, const Json& values, SqlReply reply);

}  // namespace shell::modules
