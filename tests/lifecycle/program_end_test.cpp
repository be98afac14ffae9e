// What the end of the program leaves: a database file that holds every record by itself,
// with no journal beside it, however soon after the start the end is asked for.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>
#include <vector>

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

// A stop asked for as soon as the host says where it serves, while its threads may still
// be starting, and while a first database call may be on its way: with every core busy,
// so that the host's threads start late. Every host ends by itself, with its databases
// closed.
TEST(ProgramEnd, AStopRightAfterTheStartEndsTheHostAndClosesItsDatabases) {
  std::atomic<bool> loaded{true};
  std::vector<std::thread> load;
  for (unsigned n = 0; n < std::max(2u, std::thread::hardware_concurrency()); ++n) {
    load.emplace_back([&loaded] {
      for (volatile unsigned spin = 0; loaded; spin = spin + 1) {
      }
    });
  }
  constexpr int STARTS = 100;
  int ended_by_itself = 0;
  for (int start = 0; start < STARTS; ++start) {
    SCOPED_TRACE("start " + std::to_string(start + 1));
    TempHome home("quillmark-end");
    DevhostProcess host(home.path);
    std::thread first_call([&host] {
      if (host.call("plugin:sql|load", {{"db", kDb}}).status != 200) return;
      host.call("plugin:sql|execute", {{"db", kDb}, {"query", "CREATE TABLE notes (text TEXT)"}});
    });
    const int status = host.stop(SIGTERM, 60);
    first_call.join();
    EXPECT_EQ(status, 0);
    if (status == 0) ++ended_by_itself;
    const fs::path database = host.config_dir() / "quillmark.db";
    EXPECT_FALSE(fs::exists(fs::path(database.string() + "-wal")));
    if (fs::exists(database)) EXPECT_GE(rows_in(database, "sqlite_master"), 0);
  }
  loaded = false;
  for (auto& thread : load) thread.join();
  EXPECT_EQ(ended_by_itself, STARTS);
}

}  // namespace
