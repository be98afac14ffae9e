// What the end of the program leaves: a database file that holds every record by itself,
// with no journal beside it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "devhost_process.h"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing_support::DevhostProcess;
using testing_support::TempHome;

constexpr const char* kDb = "sqlite:quillmark.db";

// The number of rows of `table` in the database file `file`, opened read-only; -1 when it
// cannot be read (no such table, not a database).
long long rows_in(const fs::path& file, const char* table) {
  sqlite3* db = nullptr;
  long long rows = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    const std::string query = std::string("SELECT count(*) FROM ") + table;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      rows = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return rows;
}

TEST(ProgramEnd, DatabaseFileAloneHoldsEveryRecordAfterTheHostEnds) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    TempHome home("quillmark-end");
    DevhostProcess host(home.path);
    ASSERT_EQ(host.call("plugin:sql|load", {{"db", kDb}}).status, 200);
    auto execute = [&](const std::string& query, Json values = Json::array()) {
      return host.call("plugin:sql|execute", {{"db", kDb}, {"query", query}, {"values", values}}).status;
    };
    ASSERT_EQ(execute("CREATE TABLE prescriptions (id INTEGER PRIMARY KEY AUTOINCREMENT, patient_name TEXT)"), 200);
    for (int i = 0; i < 40; ++i)
      ASSERT_EQ(execute("INSERT INTO prescriptions (patient_name) VALUES ($1)", {"王小明"}), 200);
    const fs::path database = host.config_dir() / "quillmark.db";
    // While it runs the records sit in the journal beside the file.
    ASSERT_TRUE(fs::exists(fs::path(database.string() + "-wal")));

    EXPECT_EQ(host.stop(signal), 0);

    EXPECT_FALSE(fs::exists(fs::path(database.string() + "-wal")));
    EXPECT_FALSE(fs::exists(fs::path(database.string() + "-journal")));
    TempHome copy("quillmark-copy");
    fs::copy_file(database, copy.path / "quillmark.db");
    EXPECT_EQ(rows_in(copy.path / "quillmark.db", "prescriptions"), 40);
  }
}

}  // namespace
