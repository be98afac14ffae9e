// bench_modules [--quick]
// 1. A 20-row page of a 100,000-row table (a count and a page, the two statements of a
//    search) through the bridge in process and through the loopback host over HTTP,
//    against the same two statements through the SQLite API in process.
// 2. A store save (temporary file, flush to disk, rename) against writing the same
//    bytes with a plain write and rename, and with a flushed write and rename.
// Prints each cost per operation and its ratio to the baseline.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "devhost_process.h"
#include "shell/bridge.h"
#include "shell/capability.h"
#include "shell/modules.h"
#include "shell/worker_pool.h"
#include "sql_connection.h"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using Clock = std::chrono::steady_clock;

// Every row build_table inserts has created_by 1, and page_values always binds user 1, so the
// count statement matches all 100,000 rows.
constexpr int kRows = 100000;
// The checks compare each page's row count with this. The largest offset page_values yields is 49
// x 20 = 980, well inside the table, so every page should come back full.
constexpr int kPageSize = 20;

// The search screen's listing: live records, newest dispensing date first.
const char* const kCount =
    "SELECT count(*) AS total FROM prescriptions p WHERE p.deleted_at IS NULL AND p.created_by = $1";
// The numbered parameters $1, $2 and $3 are bound by position from page_values' array of user,
// limit and offset, both here and in the module and bridge runs.
const char* const kPage =
    "SELECT p.*, cu.name AS created_by_name FROM prescriptions p JOIN users cu ON cu.id = p.created_by "
    "WHERE p.deleted_at IS NULL AND p.created_by = $1 ORDER BY p.dispense_date DESC, p.id DESC LIMIT $2 OFFSET $3";

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, because
// the iterator sees end of stream at once.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// SQLITE_ROW and SQLITE_DONE count as success, so this one helper can wrap sqlite3_step as well as
// open, prepare and exec. Any other code throws with the connection's current message.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

// Creates the file's folder, the schema and one user, then kRows prescriptions, so the file must
// not already hold these tables.
void build_table(const fs::path& file) {
  fs::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  check(sqlite3_open(file.c_str(), &db), db, "open");
  const char* schema =
      "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, created_at TEXT NOT NULL "
      "DEFAULT (datetime('now')), deleted_at TEXT);"
      "CREATE TABLE prescriptions (id INTEGER PRIMARY KEY AUTOINCREMENT, dispense_date TEXT NOT NULL, confidence REAL,"
      " hospital TEXT, department TEXT, doctor TEXT, issue_date TEXT, patient_name TEXT, patient_gender TEXT,"
      " patient_birth_date TEXT, patient_id_number TEXT, prescription_no TEXT, medications TEXT, image_path TEXT,"
      " note TEXT, paper_location TEXT, created_at TEXT NOT NULL DEFAULT (datetime('now')), updated_at TEXT NOT NULL"
      " DEFAULT (datetime('now')), deleted_at TEXT, created_by INTEGER NOT NULL REFERENCES users (id),"
      " updated_by INTEGER NOT NULL REFERENCES users (id), deleted_by INTEGER REFERENCES users (id));"
      "CREATE INDEX ix_prescriptions_dispense_date ON prescriptions (dispense_date);"
      "CREATE INDEX ix_prescriptions_hospital ON prescriptions (hospital);"
      "INSERT INTO users (name) VALUES ('藥師甲');";
  check(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), db, "schema");
  // All inserts share one transaction, so they are committed together at COMMIT rather than one by
  // one.
  check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO prescriptions (dispense_date, confidence, hospital, department, doctor, "
                           "patient_name, prescription_no, medications, image_path, created_by, updated_by) "
                           "VALUES (?, 0.93, ?, '內科', '林醫師', ?, ?, ?, ?, 1, 1)",
                           -1, &insert, nullptr),
        db, "prepare");
  // The fixed seed makes every run build the same dates. Years run 2020 to 2025, months 1 to 12
  // and days 1 to 28, so every date is valid; for example, draws of 3, 4 and 9 give 2023-05-10.
  std::mt19937 random(7);
  const char* hospitals[] = {"台大醫院", "榮民總醫院", "馬偕醫院", "長庚醫院"};
  const std::string medications =
      R"([{"name":"Amoxicillin","chinese_name":"安莫西林","dosage":"500mg","frequency":"TID","days":7,"total_quantity":"21"}])";
  for (int i = 0; i < kRows; ++i) {
    // "20YY-MM-DD" needs 11 bytes with its terminator, which fits in 16.
    char date[16];
    std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 20 + static_cast<int>(random() % 6),
                  1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 28));
    std::string patient = "病患" + std::to_string(i);
    std::string number = "RX" + std::to_string(1000000 + i);
    // The row index leads the name, so every row's image name is distinct.
    std::string image = std::to_string(i) + "0123456789abcdef0123456789ab.jpg";
    // The TRANSIENT bindings make SQLite copy text whose strings are rebuilt each pass. The
    // hospital names are literals that outlive the statement, so they are bound without a copy.
    sqlite3_bind_text(insert, 1, date, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, hospitals[i % 4], -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, patient.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, number.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, medications.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 6, image.c_str(), -1, SQLITE_TRANSIENT);
    check(sqlite3_step(insert), db, "insert");
    // Reset lets the same prepared insert be stepped again; the next pass rebinds all six values.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

// Calls run once untimed with 0, then times iterations calls with i from 0 to iterations - 1, and
// returns the mean. For example, 300 calls taking 0.6 s in all give 0.002 s.
double seconds_per(int iterations, const std::function<void(int)>& run) {
  run(0);  // warm the caches and the pools
  auto start = Clock::now();
  for (int i = 0; i < iterations; ++i) run(i);
  return std::chrono::duration<double>(Clock::now() - start).count() / iterations;
}

// The offset is (i x 37 mod 50) x 20: i = 0 gives 0, i = 1 gives 740 and i = 2 gives 480. Because
// 37 and 50 share no factor, any 50 consecutive calls visit each of the 50 offsets once.
Json page_values(int i) { return Json::array({1, kPageSize, (i * 37 % 50) * kPageSize}); }

// The two statements through the SQLite API, prepared afresh as every call prepares them.
double api_page(const fs::path& file, int iterations) {
  sqlite3* db = nullptr;
  // The file is opened without the create flag, so it must be the one build_table made.
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  auto cost = seconds_per(iterations, [&](int i) {
    Json values = page_values(i);
    for (const char* sql : {kCount, kPage}) {
      sqlite3_stmt* statement = nullptr;
      check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db, "prepare");
      sqlite3_bind_int(statement, 1, values[0].get<int>());
      // Comparing pointers works because the loop walks the very pointers kCount and kPage.
      if (sql == kPage) {
        sqlite3_bind_int(statement, 2, values[1].get<int>());
        sqlite3_bind_int(statement, 3, values[2].get<int>());
      }
      // Summing the byte size of every value makes each row's columns actually be read, not just
      // stepped past.
      int columns = sqlite3_column_count(statement);
      std::size_t seen = 0;
      while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) seen += static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
      }
      sqlite3_finalize(statement);
      // The count's single row has a value of nonzero size, so zero bytes means a statement
      // returned no rows at all.
      if (seen == 0) throw std::runtime_error("empty page");
    }
  });
  sqlite3_close(db);
  return cost;
}

// The module's own statement runner on one connection opened as the pool opens them.
double module_connection_page(const fs::path& file, int iterations) {
  // A failed open throws the error's text rather than timing anything.
  auto db = shell::modules::open_sql_connection(file);
  if (!db) throw std::runtime_error(db.error());
  return seconds_per(iterations, [&](int i) {
    Json values = page_values(i);
    using shell::modules::SqlReply;
    // The count's result is discarded; only the page is checked for kPageSize rows.
    shell::modules::run_sql_statement(db->get(), kCount, Json::array({values[0]}), SqlReply::rows);
    auto rows = shell::modules::run_sql_statement(db->get(), kPage, values, SqlReply::rows);
    if (!rows || rows->size() != kPageSize) throw std::runtime_error("short page");
  });
}

// Wires the configuration, capabilities, folders, a worker pool and the sql and store modules into
// one AppHandle, so that dispatch_call runs a command as the app would, without a window.
struct InProcessHost {
  shell::StartupContext context;
  shell::AppDefinition definition;
  shell::AppHandle app;
  std::unique_ptr<shell::WorkerPool> workers;

  explicit InProcessHost(const fs::path& home) {
    // The configuration is read from the source tree, not from the temporary home.
    context.config = *shell::parse_app_configuration(read_all(fs::path(QUILLMARK_SOURCE_DIR) / "config/app.json"));
    context.capabilities = Json::parse(read_all(fs::path(QUILLMARK_SOURCE_DIR) / "config/capabilities.json"));
    // The handle points at this host's own member, so it is valid only while the host lives.
    app.context = &context;
    // main builds the table under home/config/app.quillmark.desktop, which is this config folder.
    app.folders = shell::AppFolders{home / "data" / "app.quillmark.desktop", home / "config" / "app.quillmark.desktop"};
    app.local_origins = {"quillmark://localhost"};
    // The reply hop to the main thread is a posted task; here it runs where it lands.
    app.main = shell::MainThread{[](std::function<void()> task) { task(); }, std::this_thread::get_id()};
    workers = std::make_unique<shell::WorkerPool>(4);
    app.workers = workers.get();
    definition.modules.push_back(shell::sql_module());
    definition.modules.push_back(shell::store_module());
    definition.capability_check = shell::capability_check_from(context.capabilities);
  }
  // The pool is reset before the modules are cleared, the reverse of the order in which they were
  // set up.
  ~InProcessHost() {
    workers.reset();
    definition.modules.clear();
  }

  // The request is labelled as coming from the main window at the local origin, which the
  // capability check sees. It blocks on a promise until the reply callback fires, and throws on a
  // failed reply, so a timed loop stops at the first error.
  shell::IpcReply call(const std::string& command, const Json& args) {
    shell::IpcRequest request;
    request.command = command;
    request.json = args;
    request.window_label = "main";
    request.origin = "quillmark://localhost";
    // The callback captures the promise by reference. That holds only because future.get waits
    // here until the callback has set it.
    std::promise<shell::IpcReply> answer;
    auto future = answer.get_future();
    shell::dispatch_call(definition, app, std::move(request),
                         [&answer](shell::IpcReply reply) { answer.set_value(std::move(reply)); });
    auto reply = future.get();
    if (reply.failed()) throw std::runtime_error(command + ": " + reply.error);
    return reply;
  }
};

// The database is loaded once, outside the timing. Each iteration runs the count and the page, and
// checks that the page's JSON array holds kPageSize rows.
double bridge_page(InProcessHost& host, int iterations) {
  host.call("plugin:sql|load", {{"db", "sqlite:quillmark.db"}});
  return seconds_per(iterations, [&](int i) {
    Json values = page_values(i);
    host.call("plugin:sql|select", {{"db", "sqlite:quillmark.db"}, {"query", kCount}, {"values", {values[0]}}});
    auto rows = host.call("plugin:sql|select", {{"db", "sqlite:quillmark.db"}, {"query", kPage}, {"values", values}});
    if (rows.json.size() != kPageSize) throw std::runtime_error("short page");
  });
}

// A separate host process is started on the same home, so it reads the same database file. Only
// the HTTP status of the page is checked, not its row count.
double http_page(const fs::path& home, int iterations) {
  testing_support::DevhostProcess host(home);
  host.call("plugin:sql|load", {{"db", "sqlite:quillmark.db"}});
  return seconds_per(iterations, [&](int i) {
    Json values = page_values(i);
    host.call("plugin:sql|select", {{"db", "sqlite:quillmark.db"}, {"query", kCount}, {"values", {values[0]}}});
    auto page = host.call("plugin:sql|select", {{"db", "sqlite:quillmark.db"}, {"query", kPage}, {"values", values}});
    if (page.status != 200) throw std::runtime_error("page failed: " + page.body);
  });
}

// Writes the bytes to target plus ".tmp" with mode 0600, optionally flushes them, then renames the
// file over the target.
void write_and_rename(const fs::path& target, const std::string& bytes, bool flush) {
  fs::path temporary = target.string() + ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("write failed");
  }
  // The flush is the only difference between the two baselines, so their gap is the cost of the
  // flush to disk.
  if (flush) ::fsync(fd);
  ::close(fd);
  if (::rename(temporary.c_str(), target.c_str()) != 0) throw std::runtime_error("rename failed");
}

struct SaveFigures {
  double store, plain, flushed;
};

// The value is set once, and each timed save then writes it unchanged. The baselines write exactly
// the bytes of the file the save produced, to plain.json, so that settings.json is left alone.
SaveFigures store_save(InProcessHost& host, const Json& value, int iterations) {
  auto rid = host.call("plugin:store|load", {{"path", "settings.json"}}).json;
  host.call("plugin:store|set", {{"rid", rid}, {"key", "settings"}, {"value", value}});
  SaveFigures figures{};
  figures.store = seconds_per(iterations, [&](int) { host.call("plugin:store|save", {{"rid", rid}}); });
  const fs::path file = host.app.folders->data / "settings.json";
  const std::string bytes = read_all(file);
  const fs::path copy = host.app.folders->data / "plain.json";
  figures.plain = seconds_per(iterations, [&](int) { write_and_rename(copy, bytes, false); });
  figures.flushed = seconds_per(iterations, [&](int) { write_and_rename(copy, bytes, true); });
  return figures;
}

// Prints microseconds per operation and the ratio to the baseline; the baseline's own row shows
// x1.00.
void print_ratio(const char* what, double cost, double baseline) {
  std::printf("  %-52s %10.1f us  x%.2f\n", what, cost * 1e6, cost / baseline);
}

}  // namespace

int main(int argc, char** argv) {
  // Only the first argument is looked at; any other argument means a full run.
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const int pages = quick ? 20 : 300;
  const int saves = quick ? 10 : 100;
  try {
    fs::path home = testing_support::make_temp_dir("quillmark-bench");
    const fs::path db = home / "config" / "app.quillmark.desktop" / "quillmark.db";
    build_table(db);

    std::printf("SQL: a %d-row page of a %d-row table (count + page), %d pages\n", kPageSize, kRows, pages);
    double api = api_page(db, pages);
    double module_connection = module_connection_page(db, pages);
    double bridge = 0;
    {
      InProcessHost host(home);
      bridge = bridge_page(host, pages);
    }
    double http = http_page(home, pages);
    print_ratio("SQLite API in process (baseline)", api, api);
    print_ratio("the module's statement runner on one connection", module_connection, api);
    print_ratio("bridge in process (capability check, pools, JSON)", bridge, api);
    print_ratio("loopback host over HTTP", http, api);

    InProcessHost host(home);
    const Json small = {{"pharmacy_name", "仁愛藥局"}, {"cloud_mode", true}};
    Json large = Json::object();
    // The large value has 2000 keys, each holding a string of 24 characters.
    for (int i = 0; i < 2000; ++i) large["key" + std::to_string(i)] = std::string(24, 'v');
    // Both values go through the same host. Each store_save loads settings.json again and
    // overwrites the same key.
    for (const auto& [name, value] : {std::pair{"settings-sized", small}, std::pair{"about 60 KB", large}}) {
      auto figures = store_save(host, value, saves);
      std::printf("Store save, %s value, %d saves\n", name, saves);
      print_ratio("plain write and rename (baseline)", figures.plain, figures.plain);
      print_ratio("write, flush to disk and rename", figures.flushed, figures.plain);
      print_ratio("store save", figures.store, figures.plain);
    }
    fs::remove_all(home);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_modules: %s\n", error.what());
    return 1;
  }
  return 0;
}
