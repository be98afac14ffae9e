// The host modules through the loopback host, as the interface reaches them: HTTP on
// 127.0.0.1, the window's services recorded under /__test/.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "devhost_process.h"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing_support::DevhostProcess;
using testing_support::HttpAnswer;
using testing_support::TempHome;

// Reads the file as raw bytes. A missing file gives an empty string, which the JSON parse later
// turns into a non-object.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// With exceptions off, a malformed body parses to a discarded value, so comparisons fail instead
// of throwing out of the test.
Json body_of(const HttpAnswer& answer) { return Json::parse(answer.body, nullptr, false); }

// The rejection text of a failed call, or a note that it did not fail.
std::string rejection(const HttpAnswer& answer) {
  // Rejections come back as status 400 with a JSON string body. Any other status becomes a text
  // that cannot equal an expected rejection, and that text shows the status and body.
  if (answer.status != 400) return "(status " + std::to_string(answer.status) + ": " + answer.body + ")";
  return body_of(answer).get<std::string>();
}

TEST(Devhost, CallsFromAnotherPageOrWindowAreRefused) {
  DevhostProcess host;
  EXPECT_EQ(body_of(host.call("plugin:app|version")), "0.1.0");
  EXPECT_EQ(rejection(host.call("plugin:app|version", Json::object(), {{"Origin", "http://evil.example"}})),
            "Command plugin:app|version not allowed by ACL");
  // The X-Window-Label header names the calling window, and no table entry grants window "other".
  EXPECT_EQ(rejection(host.call("plugin:fs|exists", {{"path", ""}, {"options", {{"baseDir", 14}}}},
                                {{"X-Window-Label", "other"}})),
            "Command plugin:fs|exists not allowed by ACL");
  // The host's own page, named as browsers name it, is the local origin.
  const std::string own_origin = "http://127.0.0.1:" + std::to_string(host.port());
  // The port is known only after the host has started, so the own origin is built at run time.
  EXPECT_EQ(body_of(host.call("plugin:app|version", Json::object(), {{"Origin", own_origin}})), "0.1.0");
  // Matched whole: a page on another port that merely begins like it, or that it begins like, is another page.
  for (const std::string& look_alike :
       {own_origin + "9", own_origin.substr(0, own_origin.size() - 1), own_origin + ".evil.example"}) {
    // The look-alikes are an extra digit on the port, the port with its last digit dropped, and a
    // domain suffix.
    EXPECT_EQ(rejection(host.call("plugin:app|version", Json::object(), {{"Origin", look_alike}})),
              "Command plugin:app|version not allowed by ACL")
        << look_alike;
  }
  // Own commands are not looked up in the table.
  auto own = host.call("phone_list_inbox", Json::object(), {{"Origin", "http://evil.example"}});
  // Own commands answer 200 even from a foreign origin, because the table is never consulted for
  // them.
  EXPECT_EQ(own.status, 200) << own.body;
}

TEST(Devhost, WindowTitleOpenerAndSaveDialogGoThroughTheWindowServices) {
  DevhostProcess host;
  auto titled = host.call("plugin:window|set_title", {{"label", "main"}, {"value", "仁愛藥局quillmark"}});
  EXPECT_EQ(titled.status, 200) << titled.body;
  // A missing required argument is rejected with a message naming the key and the command.
  EXPECT_EQ(rejection(host.call("plugin:window|set_title", {{"label", "main"}})),
            "invalid args `value` for command `plugin:window|set_title`: command plugin:window|set_title missing "
            "required key value");

  const char* opened[] = {"https://forms.example.com/feedback?x=1", "http://127.0.0.1/", "mailto:a@b.example",
                          "tel:+886223456789"};
  for (const char* url : opened) EXPECT_EQ(host.call("plugin:opener|open_url", {{"url", url}}).status, 200) << url;
  // The opener patterns are compared case-sensitively from the first character, so an uppercase
  // scheme or a leading space is refused like a foreign scheme, and so is an empty URL.
  const char* refused[] = {"file:///etc/passwd",
                           "javascript:alert(1)",
                           "ftp://example.com/x",
                           "HTTPS://EXAMPLE.COM",
                           " https://example.com",
                           "about:blank",
                           ""};
  for (const char* url : refused) {
    EXPECT_EQ(rejection(host.call("plugin:opener|open_url", {{"url", url}})),
              std::string("Not allowed to open url ") + url);
  }

  // Queues two answers for the recorded save dialog, used in order: first a chosen path, then null
  // for a cancel.
  ASSERT_EQ(host.post("/__test/save-dialog", R"(["/tmp/out/抽查處方箋.zip", null])", "application/json").status, 200);
  const Json options = {{"title", "匯出抽查處方箋"},
                        {"defaultPath", "抽查處方箋.zip"},
                        {"filters", {{{"name", "ZIP"}, {"extensions", {"zip"}}}}}};
  EXPECT_EQ(body_of(host.call("plugin:dialog|save", {{"options", options}})), "/tmp/out/抽查處方箋.zip");
  // The cancel takes the queued null and comes back as status 200 with a null body, not as an
  // error.
  auto cancelled = host.call("plugin:dialog|save", {{"options", options}});
  EXPECT_EQ(cancelled.status, 200);
  EXPECT_TRUE(body_of(cancelled).is_null());

  // The recorded window state lists every title set, every URL opened and every save request,
  // including the cancelled one.
  Json window = body_of(host.get("/__test/window"));
  EXPECT_EQ(window["titles"], Json({{"main", "仁愛藥局quillmark"}}));
  EXPECT_EQ(window["opened_urls"], Json(std::vector<std::string>(std::begin(opened), std::end(opened))));
  EXPECT_EQ(window["save_requests"], Json::array({options, options}));
}

TEST(Devhost, ImageBytesTravelRawWithTheirPathInTheHeaders) {
  DevhostProcess host;
  const Json in_data = {{"baseDir", 14}};
  ASSERT_EQ(
      host.call("plugin:fs|mkdir", {{"path", "images"}, {"options", {{"baseDir", 14}, {"recursive", true}}}}).status,
      200);
  // All 256 byte values, including NUL and bytes that are not valid UTF-8, so any text conversion
  // on the way would change them.
  std::string bytes(256, '\0');
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
  const std::string name = "images/0123456789abcdef0123456789abcdef.jpg";
  // write_file takes the bytes as a raw body, with a percent-encoded path header and the options
  // as JSON text.
  auto written = host.call_raw("plugin:fs|write_file", bytes,
                               {{"path", testing_support::percent_encode(name)}, {"options", in_data.dump()}});
  ASSERT_EQ(written.status, 200) << written.body;
  auto read = host.call("plugin:fs|read_file", {{"path", name}, {"options", in_data}});
  EXPECT_EQ(read.status, 200);
  // The file comes back as raw bytes with this content type, not as JSON.
  EXPECT_EQ(read.content_type, "application/octet-stream");
  EXPECT_EQ(read.body, bytes);
  auto folder = body_of(host.call("plugin:path|resolve_directory", {{"directory", 14}})).get<std::string>();
  EXPECT_EQ(folder, host.data_dir().string());
  auto path = body_of(host.call("plugin:path|join", {{"paths", {folder, name}}})).get<std::string>();
  // The asset route serves the file by its absolute, percent-encoded path and must return the same
  // bytes.
  EXPECT_EQ(host.get("/asset/" + testing_support::percent_encode(path)).body, bytes);
}

// Opens the database read-only, outside the host, and returns -1 when no count row comes back.
int count_rows(const fs::path& file) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM slips", -1, &statement, nullptr);
  int rows = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// SIGKILL leaves no chance to flush or close, so only writes that were durable when they were
// acknowledged can survive.
TEST(Devhost, AcknowledgedWritesSurviveACrash) {
  TempHome temp("quillmark-sql-crash");
  const fs::path& home = temp.path;
  {
    DevhostProcess host(home);
    // load returns the handle string that later calls pass as `db`.
    const std::string db = body_of(host.call("plugin:sql|load", {{"db", "sqlite:quillmark.db"}})).get<std::string>();
    ASSERT_EQ(host.call("plugin:sql|execute", {{"db", db},
                                               {"query", "CREATE TABLE slips (id INTEGER PRIMARY KEY, name TEXT)"},
                                               {"values", Json::array()}})
                  .status,
              200);
    for (int i = 0; i < 25; ++i) {
      auto inserted = host.call("plugin:sql|execute",
                                {{"db", db}, {"query", "INSERT INTO slips (name) VALUES ($1)"}, {"values", {"slip"}}});
      // Each insert reports one changed row and the new id. Ids start at 1 in the empty table, so
      // the third insert (i = 2) gives [1, 3].
      ASSERT_EQ(body_of(inserted), Json::array({1, i + 1}));
    }
    host.stop(SIGKILL);
  }
  // The database is expected under the config folder, in a folder named by the app identifier.
  EXPECT_EQ(count_rows(home / "config" / "app.quillmark.desktop" / "quillmark.db"), 25);
}

// Saves replace the file in one step: killed at any moment, the host leaves the last
// acknowledged version or a later one, never a broken file.
TEST(Devhost, StoreSaveSurvivesAProcessKilledDuringSaves) {
  TempHome temp("quillmark-store-crash");
  const fs::path& home = temp.path;
  const fs::path file = home / "data" / "app.quillmark.desktop" / "settings.json";
  // A fixed seed makes the kill delays the same on every run.
  std::mt19937 random(20240601);
  // A large value makes each write long enough for a kill to land inside it.
  const std::string padding(1 << 20, 'x');
  // Each round's counter starts at (round + 1) * 100000, so a value above `previous` shows the
  // file holds this round's save and not one left from an earlier round.
  int previous = -1;
  for (int round = 0; round < 10; ++round) {
    DevhostProcess host(home);
    auto rid = body_of(host.call("plugin:store|load", {{"path", "settings.json"}}));
    ASSERT_TRUE(rid.is_number_integer()) << rid;
    // The padding stays in the store, so every later save writes it again.
    ASSERT_EQ(host.call("plugin:store|set", {{"rid", rid}, {"key", "pad"}, {"value", padding}}).status, 200);
    std::atomic<int> acknowledged{-1};
    std::atomic<int> attempted{-1};
    std::atomic<bool> saving{true};
    std::thread saver([&] {
      // The loop ends at the first call that fails, which happens once the process is gone.
      for (int n = (round + 1) * 100000; saving; ++n) {
        // `attempted` is set before the value can reach the file, and `acknowledged` only after
        // its save returned 200. Together they bound what the file may hold.
        attempted = n;
        if (host.call("plugin:store|set", {{"rid", rid}, {"key", "n"}, {"value", n}}).status != 200) break;
        if (host.call("plugin:store|save", {{"rid", rid}}).status != 200) break;
        acknowledged = n;
      }
    });
    while (acknowledged < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The kill lands 5 to 54 ms after the first acknowledgement.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 50));
    host.stop(SIGKILL);
    saving = false;
    saver.join();

    Json stored = Json::parse(read_all(file), nullptr, false);
    // A partly written file would fail to parse as an object here.
    ASSERT_TRUE(stored.is_object()) << "round " << round << ": the file is broken";
    int n = stored["n"].get<int>();
    // The stored counter must lie between the last acknowledged save and the last one attempted.
    EXPECT_GE(n, acknowledged.load()) << "round " << round;
    EXPECT_LE(n, attempted.load()) << "round " << round;
    EXPECT_GT(n, previous);
    // The large value must be whole, not cut off by the kill.
    EXPECT_EQ(stored["pad"], padding);
    previous = n;
  }
}

}  // namespace
