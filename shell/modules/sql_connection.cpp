/*
 * Opens SQLite connections with fixed settings and runs one statement per call on them. A
 * statement is prepared, checked to be the query's only statement, bound by number from a JSON
 * list of values, and stepped to the end. The reply is either every row as a JSON object keyed by
 * column name, or the pair of rows changed and the connection's last inserted row id. Statement
 * handles are finalised by a unique_ptr deleter on every return path.
 */
#include "sql_connection.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "shell/path_text.h"

namespace shell::modules {

namespace {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

std::string error_of(sqlite3* db) { return sqlite3_errmsg(db); }

Status exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // sqlite3_exec may leave no message of its own; the connection's last error is used then.
    // sqlite3_free accepts a null pointer.
    std::string text = message != nullptr ? message : error_of(db);
    sqlite3_free(message);
    return fail(text);
  }
  return success();
}

Result<std::string> pragma_value(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) return fail(error_of(db));
  Statement statement(raw);
  if (sqlite3_step(statement.get()) != SQLITE_ROW) return fail(error_of(db));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
  return std::string(text != nullptr ? text : "");
}

// The statement after the first must be nothing but blanks, comments and ";": running
// only the first of several would report success for statements that never ran.
Status refuse_further_statements(sqlite3* db, const char* tail, const char* end) {
  while (tail < end) {
    sqlite3_stmt* raw = nullptr;
    const char* next = nullptr;
    // Each remaining piece is prepared: a real statement, or text that does not even parse, is
    // refused; a piece of only comments or ";" prepares to no statement and moves `next` on.
    int rc = sqlite3_prepare_v3(db, tail, static_cast<int>(end - tail), 0, &raw, &next);
    Statement further(raw);
    if (rc != SQLITE_OK || further != nullptr) {
      return fail("the query holds more than one statement; send each statement in a call of its own");
    }
    // Stops when `next` no longer moves forward, so the loop cannot spin on the same text.
    if (next == nullptr || next <= tail) break;
    tail = next;
  }
  return success();
}

// "$7" -> 7; anything else is not a numbered parameter.
std::optional<std::size_t> parameter_number(const char* name, int index) {
  // For "?" and "?NNN" SQLite already places the parameter at that index, so the index itself is
  // the value's number.
  if (name == nullptr || name[0] == '?') return static_cast<std::size_t>(index);  // "?" and "?NNN"
  if (name[0] != '$' || name[1] == '\0') return std::nullopt;
  std::size_t number = 0;
  std::string_view digits(name + 1);
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Trailing text or a number too large for size_t is refused: "$7x" and "$abc" are not numbered,
  // nor are ":name" and "@name".
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

Status bind_value(sqlite3* db, sqlite3_stmt* statement, int index, const Json& value) {
  int rc = SQLITE_OK;
  switch (value.type()) {
    case Json::value_t::null:
      rc = sqlite3_bind_null(statement, index);
      break;
    case Json::value_t::boolean:
      rc = sqlite3_bind_int64(statement, index, value.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      rc = sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      // Above the int64 range the value is stored as a double and may lose its last digits: 2^63
      // binds as 9.223372036854775808e18.
      rc = number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? sqlite3_bind_int64(statement, index, static_cast<std::int64_t>(number))
               : sqlite3_bind_double(statement, index, static_cast<double>(number));
      break;
    }
    case Json::value_t::number_float:
      rc = sqlite3_bind_double(statement, index, value.get<double>());
      break;
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default: {
      // Lists and objects are stored as their JSON text.
      std::string text = value.dump();
      // SQLITE_TRANSIENT makes SQLite copy the text now, so the local string may end before the
      // statement runs.
      rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) return fail(error_of(db));
  return success();
}

Status bind_parameters(sqlite3* db, sqlite3_stmt* statement, const Json& values) {
  const int count = sqlite3_bind_parameter_count(statement);
  for (int index = 1; index <= count; ++index) {
    const char* name = sqlite3_bind_parameter_name(statement, index);
    auto number = parameter_number(name, index);
    std::string shown = name != nullptr ? name : "?";
    if (!number) {
      return fail(fmt::format("unsupported parameter {}: parameters are numbered \"$1\", \"$2\", ...", shown));
    }
    // A parameter beyond the values fails, e.g. "$3" with two values; values no parameter uses are
    // ignored. A name used twice, like "$1" twice, is one parameter to SQLite and is bound once.
    if (*number < 1 || *number > values.size()) {
      return fail(fmt::format("the query uses the parameter {} but {} values were given", shown, values.size()));
    }
    auto bound = bind_value(db, statement, index, values[*number - 1]);
    if (!bound) return bound;
  }
  return success();
}

Json column_value(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(statement, column);
    case SQLITE_FLOAT:
      return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      // The length comes from sqlite3_column_bytes after the text call, so text holding NUL bytes
      // is kept whole.
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
      Bytes bytes(data, data + sqlite3_column_bytes(statement, column));
      return Json(bytes);
    }
    default:
      return nullptr;
  }
}

}  // namespace

Result<SqlConnection> open_sql_connection(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  const std::string name = utf8_from_path(file);  // SQLite takes UTF-8 on every system
  // NOMUTEX leaves the connection without SQLite's own locking, so callers must not use it from
  // two threads at once.
  int rc =
      sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // The handle is wrapped before checking rc: sqlite3_open_v2 can return a handle even on failure,
  // and its message is more specific than sqlite3_errstr.
  SqlConnection db(raw);
  if (rc != SQLITE_OK) return fail(db ? error_of(db.get()) : std::string(sqlite3_errstr(rc)));
  sqlite3_busy_timeout(db.get(), kSqlBusyTimeoutMs);
  for (const char* setting : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL"}) {
    auto done = exec(db.get(), setting);
    if (!done) return done.failure();
  }
  // A build of SQLite without foreign keys accepts the pragma and ignores it.
  auto foreign_keys = pragma_value(db.get(), "PRAGMA foreign_keys");
  if (!foreign_keys) return foreign_keys.failure();
  if (*foreign_keys != "1") return fail("this SQLite does not enforce foreign keys");
  return db;
}

Result<Json> run_sql_statement(sqlite3* db, std::string_view query, const Json& values, SqlReply reply) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v3(db, query.data(), static_cast<int>(query.size()), 0, &raw, &tail) != SQLITE_OK) {
    return fail(error_of(db));
  }
  Statement statement(raw);
  auto single = refuse_further_statements(db, tail, query.data() + query.size());
  if (!single) return single.failure();
  Json rows = Json::array();
  if (statement == nullptr) {  // only blanks or comments: nothing to run
    // A query of only blanks or comments runs nothing and answers an empty list or [0, 0].
    return reply == SqlReply::rows ? rows : Json::array({0, 0});
  }
  auto bound = bind_parameters(db, statement.get(), values);
  if (!bound) return bound.failure();

  // SQLite keeps the count of the last INSERT, UPDATE or DELETE until the next one, so a
  // statement that changes nothing would report the rows of an earlier one.
  const sqlite3_int64 changes_before = sqlite3_total_changes64(db);
  const int columns = sqlite3_column_count(statement.get());
  for (;;) {
    int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fail(error_of(db));
    // Without a rows reply the statement still runs to completion, discarding any rows.
    if (reply != SqlReply::rows) continue;
    Json row = Json::object();
    for (int column = 0; column < columns; ++column) {
      // Columns sharing a name overwrite one another: "SELECT 1 AS a, 2 AS a" yields {"a": 2}.
      row[sqlite3_column_name(statement.get(), column)] = column_value(statement.get(), column);
    }
    rows.push_back(std::move(row));
  }
  if (reply == SqlReply::rows) return rows;
  // E.g. an INSERT of 3 rows, then an UPDATE matching none: total changes stay equal, so the
  // second reports 0, not 3. The row id is the connection's last, which may come from an earlier
  // statement.
  const sqlite3_int64 affected = sqlite3_total_changes64(db) == changes_before ? 0 : sqlite3_changes64(db);
  return Json::array({affected, sqlite3_last_insert_rowid(db)});
}

}  // namespace shell::modules
