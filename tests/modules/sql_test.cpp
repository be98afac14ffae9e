// The SQL module's contract with the database service of the interface.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "module_host.h"
#include "sql_connection.h"

namespace {

namespace fs = std::filesystem;
using modules_test::error_of;
using modules_test::ModuleHost;
using shell::Json;

const std::string kDb = "sqlite:quillmark.db";

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS users (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
    "created_at TEXT NOT NULL DEFAULT (datetime('now')), deleted_at TEXT)",
    "CREATE TABLE IF NOT EXISTS notes (id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT, score REAL, "
    "created_by INTEGER NOT NULL REFERENCES users (id))",
};

class Sql : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = host.call("plugin:sql|load", {{"db", kDb}});
    ASSERT_FALSE(loaded.failed()) << loaded.error;
    ASSERT_EQ(loaded.json, kDb);
    for (const char* statement : kSchema) ASSERT_FALSE(execute(statement).failed()) << statement;
  }
  shell::IpcReply execute(const std::string& query, Json values = Json::array()) {
    return host.call("plugin:sql|execute", {{"db", kDb}, {"query", query}, {"values", values}});
  }
  shell::IpcReply select(const std::string& query, Json values = Json::array()) {
    return host.call("plugin:sql|select", {{"db", kDb}, {"query", query}, {"values", values}});
  }
  ModuleHost host;
};

TEST_F(Sql, LoadCreatesTheFileInTheConfigurationFolderAndRefusesOtherForms) {
  EXPECT_TRUE(fs::is_regular_file(host.config() / "quillmark.db"));
  EXPECT_EQ(host.call("plugin:sql|load", {{"db", kDb}}).json, kDb);  // loading again gives the same handle

  const char* refused[] = {
      "quillmark.db",    "sqlite:",   "sqlite:../elsewhere.db", "sqlite:/tmp/elsewhere.db", "sqlite::memory:",
      "sqlite:sub/x.db", "sqlite:..", "postgres://localhost/x"};
  for (const char* address : refused) {
    EXPECT_EQ(error_of(host.call("plugin:sql|load", {{"db", address}})),
              std::string("invalid database address \"") + address +
                  "\": expected \"sqlite:\" followed by a file name in the configuration folder");
  }
  EXPECT_FALSE(fs::exists(host.config().parent_path() / "elsewhere.db"));
  EXPECT_EQ(error_of(host.call("plugin:sql|select",
                               {{"db", "sqlite:other.db"}, {"query", "SELECT 1"}, {"values", Json::array()}})),
            "database sqlite:other.db not loaded");
}

TEST_F(Sql, RepliesHaveTheShapesTheInterfaceReads) {
  auto user = execute("INSERT INTO users (name) VALUES ($1)", {"王小明"});
  ASSERT_FALSE(user.failed()) << user.error;
  EXPECT_EQ(user.json, Json::array({1, 1}));  // rows affected, last insert id
  auto note = execute("INSERT INTO notes (body, score, created_by) VALUES ($1, $2, $3)", {"x", 0.75, 1});
  EXPECT_EQ(note.json, Json::array({1, 1}));
  EXPECT_EQ(execute("INSERT INTO notes (body, score, created_by) VALUES (NULL, NULL, 1)").json, Json::array({1, 2}));
  EXPECT_EQ(execute("UPDATE notes SET score = 1 WHERE created_by = $1", {1}).json[0], 2);

  auto rows = select(
      "SELECT n.id, n.body, n.score, u.name AS created_by_name FROM notes n "
      "JOIN users u ON u.id = n.created_by ORDER BY n.id");
  ASSERT_FALSE(rows.failed()) << rows.error;
  EXPECT_EQ(rows.json, Json::parse(R"([{"id":1,"body":"x","score":1.0,"created_by_name":"王小明"},
                                        {"id":2,"body":null,"score":1.0,"created_by_name":"王小明"}])"));
  EXPECT_TRUE(rows.json[0]["id"].is_number_integer());
  EXPECT_TRUE(rows.json[0]["score"].is_number_float());
  EXPECT_EQ(select("SELECT count(*) AS total FROM notes WHERE body = $1", {"none"}).json,
            Json::parse(R"([{"total":0}])"));
  EXPECT_EQ(select("SELECT 1 WHERE 0").json, Json::array());
  // Statements the interface routes to select: PRAGMA, WITH, RETURNING (committed).
  EXPECT_EQ(select("PRAGMA foreign_keys").json, Json::parse(R"([{"foreign_keys":1}])"));
  EXPECT_EQ(select("  WITH t(v) AS (SELECT 2) SELECT v FROM t").json, Json::parse(R"([{"v":2}])"));
  EXPECT_EQ(select("INSERT INTO users (name) VALUES ($1) RETURNING id, name", {"B"}).json,
            Json::parse(R"([{"id":2,"name":"B"}])"));
  EXPECT_EQ(select("SELECT name FROM users WHERE id = 2").json, Json::parse(R"([{"name":"B"}])"));
  // Statements that change no row report none, not the count of an earlier statement.
  EXPECT_EQ(execute("PRAGMA foreign_keys = ON").json[0], 0);
  EXPECT_EQ(execute("CREATE TABLE IF NOT EXISTS more (x)").json[0], 0);
  EXPECT_EQ(execute("UPDATE notes SET score = 2 WHERE 0").json[0], 0);
}

TEST_F(Sql, ParametersAreBoundByTheirNumber) {
  struct Case {
    const char* query;
    Json values;
    Json row;
  };
  const Case cases[] = {
      {"SELECT $1 AS a, $2 AS b", {"one", 2}, {{"a", "one"}, {"b", 2}}},
      {"SELECT $2 AS b, $1 AS a", {"one", 2}, {{"a", "one"}, {"b", 2}}},
      {"SELECT $1 AS a, $1 AS again, $3 AS c", {"x", "unused", 3.5}, {{"a", "x"}, {"again", "x"}, {"c", 3.5}}},
      {"SELECT $10 AS ten, $2 AS two", {0, 2, 0, 0, 0, 0, 0, 0, 0, "ten"}, {{"ten", "ten"}, {"two", 2}}},
      {"SELECT $1 AS n, $2 AS t, $3 AS list", {nullptr, true, {1, 2}}, {{"n", nullptr}, {"t", 1}, {"list", "[1,2]"}}},
  };
  for (const auto& c : cases) {
    auto rows = select(c.query, c.values);
    ASSERT_FALSE(rows.failed()) << c.query << ": " << rows.error;
    EXPECT_EQ(rows.json, Json::array({c.row})) << c.query;
  }
  ASSERT_FALSE(execute("INSERT INTO users (name, deleted_at) VALUES ($2, $1)", {"2024-01-02", "C"}).failed());
  EXPECT_EQ(select("SELECT name, deleted_at FROM users").json,
            Json::parse(R"([{"name":"C","deleted_at":"2024-01-02"}])"));

  EXPECT_EQ(error_of(select("SELECT $1, $3", {1, 2})), "the query uses the parameter $3 but 2 values were given");
  EXPECT_EQ(error_of(select("SELECT :name", {1})),
            "unsupported parameter :name: parameters are numbered \"$1\", \"$2\", ...");
  EXPECT_EQ(error_of(host.call("plugin:sql|select", {{"db", kDb}, {"query", "SELECT 1"}, {"values", "1"}})),
            "invalid args `values` for command `plugin:sql|select`: invalid type: string \"1\", expected a sequence");
  EXPECT_EQ(error_of(host.call("plugin:sql|execute", {{"db", kDb}, {"values", Json::array()}})),
            "invalid args `query` for command `plugin:sql|execute`: command plugin:sql|execute missing required key "
            "query");
}

TEST_F(Sql, ErrorsAreSqliteOwnTexts) {
  EXPECT_EQ(error_of(execute("INSERT INTO users (name) VALUES (NULL)")), "NOT NULL constraint failed: users.name");
  EXPECT_EQ(error_of(execute("INSERT INTO notes (body, created_by) VALUES ('x', 42)")),
            "FOREIGN KEY constraint failed");
  EXPECT_EQ(error_of(select("SELEC 1")), "near \"SELEC\": syntax error");
  EXPECT_EQ(error_of(select("SELECT * FROM missing")), "no such table: missing");
}

// Running only the first statement of several would report success for the rest.
TEST_F(Sql, SeveralStatementsAreRefusedAndNoneRuns) {
  const char* refused[] = {
      "INSERT INTO users (name) VALUES ('a'); INSERT INTO users (name) VALUES ('b')",
      "INSERT INTO users (name) VALUES ('a'); DROP TABLE notes",
      "INSERT INTO users (name) VALUES ('a'); garbage",
  };
  for (const char* query : refused) {
    EXPECT_EQ(error_of(execute(query)),
              "the query holds more than one statement; send each statement in a call of its own")
        << query;
  }
  EXPECT_EQ(select("SELECT count(*) AS n FROM users").json, Json::parse(R"([{"n":0}])"));
  EXPECT_FALSE(select("SELECT * FROM notes").failed());
  // A trailing ";", blanks and comments are no statement.
  EXPECT_EQ(execute("INSERT INTO users (name) VALUES ('a');  -- one\n ; /* done */ ").json, Json::array({1, 1}));
  EXPECT_EQ(execute("  -- nothing at all\n").json, Json::array({0, 0}));
}

// Foreign keys are on, and statements wait for each other's locks, on whichever pooled
// connection runs them.
TEST_F(Sql, EveryPooledConnectionEnforcesForeignKeysAndWaitsForLocks) {
  ASSERT_FALSE(execute("INSERT INTO users (name) VALUES ('writer')").failed());
  constexpr int kThreads = 12;
  constexpr int kEach = 20;
  std::atomic<int> foreign_key_refusals{0};
  std::atomic<int> inserted{0};
  std::vector<std::string> other_failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto bad = host.call_direct(
            "plugin:sql|execute",
            {{"db", kDb}, {"query", "INSERT INTO notes (body, created_by) VALUES ($1, 999)"}, {"values", {"orphan"}}});
        if (bad.failed() && bad.error == "FOREIGN KEY constraint failed") ++foreign_key_refusals;
        auto good =
            host.call_direct("plugin:sql|execute", {{"db", kDb},
                                                    {"query", "INSERT INTO notes (body, created_by) VALUES ($1, 1)"},
                                                    {"values", {std::to_string(t)}}});
        if (good.failed())
          other_failures[t] = good.error;
        else
          ++inserted;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(foreign_key_refusals, kThreads * kEach);
  EXPECT_EQ(inserted, kThreads * kEach);
  for (const auto& failure : other_failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(select("SELECT count(*) AS n FROM notes").json,
            Json::parse("[{\"n\":" + std::to_string(kThreads * kEach) + "}]"));
}

// What every connection of the pool is opened with.
TEST(SqlConnection, OpensWithForeignKeysBusyTimeoutAndDurableCommits) {
  ModuleHost host;
  fs::create_directories(host.config());
  auto db = shell::modules::open_sql_connection(host.config() / "probe.db");
  ASSERT_TRUE(db) << db.error();
  auto value_of = [&](const char* pragma) {
    auto rows = shell::modules::run_sql_statement(db->get(), pragma, Json::array(), shell::modules::SqlReply::rows);
    EXPECT_TRUE(rows) << pragma;
    return rows ? rows->at(0).begin().value() : Json();
  };
  EXPECT_EQ(value_of("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(value_of("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(value_of("PRAGMA synchronous"), 2);  // FULL
  EXPECT_EQ(value_of("PRAGMA busy_timeout"), shell::modules::kSqlBusyTimeoutMs);

  // On one connection: a statement that changes nothing reports no rows, whatever the
  // statement before it changed.
  auto run = [&](const char* query) {
    auto reply = shell::modules::run_sql_statement(db->get(), query, Json::array(), shell::modules::SqlReply::changes);
    EXPECT_TRUE(reply) << query;
    return reply ? *reply : Json();
  };
  run("CREATE TABLE t (x)");
  EXPECT_EQ(run("INSERT INTO t VALUES (1), (2), (3)"), Json::array({3, 3}));
  EXPECT_EQ(run("CREATE INDEX ix_t ON t (x)")[0], 0);
  EXPECT_EQ(run("PRAGMA foreign_keys = ON")[0], 0);
  EXPECT_EQ(run("DELETE FROM t WHERE x > 1")[0], 2);

  auto missing_folder = shell::modules::open_sql_connection(host.config() / "no" / "such" / "x.db");
  ASSERT_FALSE(missing_folder);
  EXPECT_EQ(missing_folder.error(), "unable to open database file");
}

}  // namespace
