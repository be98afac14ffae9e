// One program per user's folders: a second loopback host on folders in use ends with its
// text and touches nothing; the lock goes with its holder, however that ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "devhost_process.h"
#include "run_once.h"
#include "shell/instance_lock.h"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using testing_support::DevhostProcess;
using testing_support::TempHome;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file below `folder` with its size and a digest of its bytes, and every folder.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (entry.is_directory()) {
      files[name] = "folder";
      continue;
    }
    const std::string bytes = read_all(entry.path());
    files[name] = std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

TEST(FolderLock, SecondHostOnFoldersInUseEndsWithItsTextAndTouchesNothing) {
  TempHome home("quillmark-lock");
  DevhostProcess first(home.path);
  // The first program's work: photos received, a part on its way in, a store file and a
  // database with a record.
  write_file(first.data_dir() / "inbox" / "3f2a.jpg", "photo one");
  write_file(first.data_dir() / "inbox" / ".incoming" / "part-1", "half a photo");
  write_file(first.data_dir() / "settings.json", R"({"settings":{"pharmacy_name":"仁愛藥局","cloud_mode":false}})");
  ASSERT_EQ(first.call("plugin:sql|load", {{"db", "sqlite:quillmark.db"}}).status, 200);
  ASSERT_EQ(first
                .call("plugin:sql|execute", {{"db", "sqlite:quillmark.db"},
                                             {"query", "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"}})
                .status,
            200);
  const auto before = snapshot(home.path);

  auto second = lifecycle_testing::run_devhost_to_end(home.path);

  EXPECT_EQ(second.status, 101) << second.err;
  EXPECT_THAT(second.err, testing::HasSubstr("the data folder " + first.data_dir().string() +
                                             " is in use by another running program (process " +
                                             std::to_string(first.pid()) + ")"));
  EXPECT_EQ(second.out, "") << "the second host served";
  EXPECT_EQ(snapshot(home.path), before);
  // The first goes on as it was.
  auto listed = first.call("phone_list_inbox");
  ASSERT_EQ(listed.status, 200) << listed.body;
  auto inbox = Json::parse(listed.body);
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0]["filename"], "3f2a.jpg");
}

TEST(FolderLock, TheLockGoesWithItsHolderHoweverItEnds) {
  for (int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal);
    TempHome home("quillmark-lock");
    {
      DevhostProcess first(home.path);
      EXPECT_EQ(read_all(first.data_dir() / "instance.lock"), std::to_string(first.pid()) + "\n");
      first.stop(signal);
    }
    DevhostProcess next(home.path);
    EXPECT_EQ(next.call("plugin:app|version").status, 200);
    EXPECT_EQ(read_all(next.data_dir() / "instance.lock"), std::to_string(next.pid()) + "\n");
  }
}

TEST(FolderLock, HolderIdIsReadOnlyFromAWholeNumber) {
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {"4242\n", 4242},       {"4242\r\n", 4242},      {"4242", 4242},
      {"", std::nullopt},     {"\n", std::nullopt},    {"0\n", std::nullopt},
      {"-1\n", std::nullopt}, {"42x\n", std::nullopt}, {"99999999999\n", std::nullopt},
  };
  for (const auto& [text, pid] : cases) EXPECT_EQ(shell::parse_holder_pid(text), pid) << '"' << text << '"';
}

}  // namespace
