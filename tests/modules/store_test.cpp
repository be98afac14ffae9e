// Key-value stores: resource ids, the exists flag, files in the data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "module_host.h"
#include "private_tmpfs.h"

namespace {

namespace fs = std::filesystem;
using modules_test::error_of;
using modules_test::ModuleHost;
using shell::Json;

std::int64_t load(ModuleHost& host, const std::string& path) {
  auto rid = host.call("plugin:store|load", {{"path", path}});
  EXPECT_FALSE(rid.failed()) << rid.error;
  EXPECT_TRUE(rid.json.is_number_integer()) << rid.json;
  return rid.failed() ? -1 : rid.json.get<std::int64_t>();
}

TEST(Store, MissingFileIsAnEmptyStoreThatSavesItself) {
  ModuleHost host;
  auto rid = load(host, "settings.json");
  EXPECT_FALSE(fs::exists(host.data() / "settings.json"));
  const Json key = {{"rid", rid}, {"key", "settings"}};
  EXPECT_EQ(host.call("plugin:store|get", key).json, Json::array({nullptr, false}));
  EXPECT_EQ(host.call("plugin:store|has", key).json, false);

  const Json settings = {{"pharmacy_name", "仁愛藥局"}, {"cloud_mode", false}};
  EXPECT_TRUE(host.call("plugin:store|set", {{"rid", rid}, {"key", "settings"}, {"value", settings}}).json.is_null());
  EXPECT_EQ(host.call("plugin:store|get", key).json, Json::array({settings, true}));
  // A stored null exists, unlike a missing key.
  host.call("plugin:store|set", {{"rid", rid}, {"key", "empty"}, {"value", nullptr}});
  EXPECT_EQ(host.call("plugin:store|get", {{"rid", rid}, {"key", "empty"}}).json, Json::array({nullptr, true}));
  EXPECT_EQ(host.call("plugin:store|length", {{"rid", rid}}).json, 2);
  EXPECT_EQ(host.call("plugin:store|keys", {{"rid", rid}}).json, Json::array({"empty", "settings"}));
  EXPECT_EQ(host.call("plugin:store|delete", {{"rid", rid}, {"key", "empty"}}).json, true);
  EXPECT_EQ(host.call("plugin:store|delete", {{"rid", rid}, {"key", "empty"}}).json, false);
  EXPECT_FALSE(fs::exists(host.data() / "settings.json"));  // nothing is written before `save`

  EXPECT_TRUE(host.call("plugin:store|save", {{"rid", rid}}).json.is_null());
  EXPECT_EQ(Json::parse(modules_test::read_text(host.data() / "settings.json")), Json({{"settings", settings}}));
  // A second load of the same file names the same store.
  EXPECT_EQ(load(host, "settings.json"), rid);
  EXPECT_EQ(load(host, "./sub/../settings.json"), rid);
  EXPECT_EQ(host.call("plugin:store|get_store", {{"path", "settings.json"}}).json, rid);
  EXPECT_TRUE(host.call("plugin:store|get_store", {{"path", "other.json"}}).json.is_null());
}

TEST(Store, ReloadClearAndEntriesFollowTheFile) {
  ModuleHost host;
  modules_test::write_text(host.data() / "settings.json", R"({"a": 1, "b": {"c": [true]}})");
  auto rid = load(host, "settings.json");
  EXPECT_EQ(host.call("plugin:store|entries", {{"rid", rid}}).json, Json::parse(R"([["a",1],["b",{"c":[true]}]])"));
  EXPECT_EQ(host.call("plugin:store|values", {{"rid", rid}}).json, Json::parse(R"([1,{"c":[true]}])"));
  host.call("plugin:store|clear", {{"rid", rid}});
  EXPECT_EQ(host.call("plugin:store|length", {{"rid", rid}}).json, 0);
  host.call("plugin:store|reload", {{"rid", rid}});
  EXPECT_EQ(host.call("plugin:store|get", {{"rid", rid}, {"key", "a"}}).json, Json::array({1, true}));
  host.call("plugin:store|reset", {{"rid", rid}});
  host.call("plugin:store|save", {{"rid", rid}});
  EXPECT_EQ(Json::parse(modules_test::read_text(host.data() / "settings.json")), Json::object());
}

TEST(Store, RefusalsAndFailures) {
  ModuleHost host;
  modules_test::write_text(host.data() / "broken.json", "{\"a\": ");
  modules_test::write_text(host.data() / "list.json", "[1, 2]");
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  const fs::path outside = host.data().parent_path();
  const Case cases[] = {
      {"plugin:store|load",
       {{"path", "../elsewhere.json"}},
       "forbidden path: " + (outside / "elsewhere.json").string()},
      {"plugin:store|load", {{"path", "/etc/passwd"}}, "forbidden path: /etc/passwd"},
      {"plugin:store|load", {{"path", ""}}, "forbidden path: " + host.data().string()},
      {"plugin:store|load",
       {{"path", "broken.json"}},
       "the store file " + (host.data() / "broken.json").string() + " does not hold a JSON object"},
      {"plugin:store|load",
       {{"path", "list.json"}},
       "the store file " + (host.data() / "list.json").string() + " does not hold a JSON object"},
      {"plugin:store|get", {{"rid", 77}, {"key", "a"}}, "resource id 77 is invalid"},
      {"plugin:store|get",
       {{"rid", "1"}, {"key", "a"}},
       "invalid args `rid` for command `plugin:store|get`: invalid type: string \"1\", expected an integer"},
      {"plugin:store|load", Json::object(),
       "invalid args `path` for command `plugin:store|load`: command plugin:store|load missing required key path"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(host.call(c.command, c.args)), c.error) << c.args;
  // A broken file stays as it was.
  EXPECT_EQ(modules_test::read_text(host.data() / "broken.json"), "{\"a\": ");

  auto rid = load(host, "settings.json");
  EXPECT_EQ(error_of(host.call("plugin:store|set", {{"rid", rid}, {"key", "a"}})),
            "invalid args `value` for command `plugin:store|set`: command plugin:store|set missing required key value");
  // A save whose file cannot be replaced (a folder stands in its place) fails and says so.
  fs::create_directories(host.data() / "settings.json");
  host.call("plugin:store|set", {{"rid", rid}, {"key", "a"}, {"value", 1}});
  EXPECT_NE(error_of(host.call("plugin:store|save", {{"rid", rid}})).find("failed to save store file"),
            std::string::npos);
  for (const auto& entry : fs::directory_iterator(host.data())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << "left behind: " << entry.path();
  }
}

// TMPDIR for the length of one test.
class TemporaryFolderSetting {
 public:
  explicit TemporaryFolderSetting(const fs::path& folder) {
    if (const char* before = std::getenv("TMPDIR")) before_ = before;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryFolderSetting() {
    if (before_) {
      ::setenv("TMPDIR", before_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  TemporaryFolderSetting(const TemporaryFolderSetting&) = delete;
  TemporaryFolderSetting& operator=(const TemporaryFolderSetting&) = delete;

 private:
  std::optional<std::string> before_;
};

// Sets a value, saves and reads the file back: what a save under the current TMPDIR gives.
std::string save_and_read_back(ModuleHost& host) {
  const Json settings = {{"pharmacy_name", "仁愛藥局"}};
  const auto rid = load(host, "settings.json");
  host.call("plugin:store|set", {{"rid", rid}, {"key", "settings"}, {"value", settings}});
  const auto saved = host.call("plugin:store|save", {{"rid", rid}});
  if (saved.failed()) return "save failed: " + saved.error;
  const Json file = Json::parse(modules_test::read_text(host.data() / "settings.json"), nullptr, false);
  if (file != Json({{"settings", settings}})) return "the file holds " + file.dump();
  for (const auto& entry : fs::directory_iterator(host.data())) {
    if (entry.path().filename() != "settings.json") return "left behind: " + entry.path().filename().string();
  }
  return "saved";
}

// The copy that replaces a store file is made beside it, never under TMPDIR: a rename from
// another file system fails, and TMPDIR need not exist at all.
TEST(Store, SavesWhereverTmpdirPoints) {
  {
    ModuleHost host;
    TemporaryFolderSetting missing(host.home() / "no-such-folder");
    EXPECT_EQ(save_and_read_back(host), "saved") << "with TMPDIR a missing folder";
  }

  ModuleHost host;  // its folders on the ordinary disk, made before TMPDIR moves
  const fs::path tmpfs = host.home() / "tmpfs";
  fs::create_directory(tmpfs);
  const auto run = testing_support::run_on_small_tmpfs(tmpfs, "1m", [&] {
    TemporaryFolderSetting on_tmpfs(tmpfs);
    std::string outcome = save_and_read_back(host);
    if (!fs::is_empty(tmpfs)) outcome += ", and TMPDIR is not empty";
    return outcome;
  });
  if (!run.ran) GTEST_SKIP() << "no private mount namespace with a tmpfs: " << run.text;
  EXPECT_EQ(run.text, "saved") << "with TMPDIR on a tmpfs";
}

}  // namespace
