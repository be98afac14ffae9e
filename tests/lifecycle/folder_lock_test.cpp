// One program per user's folders: a second loopback host on folders in use ends with its
// text and touches nothing, as does a start that cannot take the lock at all; the lock
// goes with its holder, however that ends, and with none of the programs it started.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "devhost_process.h"
#include "run_once.h"
#include "shell/instance_lock.h"
#include "shell/sys_error.h"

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

// Folders where a start cannot hold the lock. Before this was refused, such a start went
// on without the lock, and its setup step emptied the inbox of the program that ran.
TEST(FolderLock, AStartThatCannotHoldTheLockEndsWithItsTextAndTouchesNothing) {
  using shell::unfit_lock_file_text;
  using shell::UnfitLockFile;
  struct Case {
    const char* name;
    std::function<void(const fs::path& lock, const fs::path& elsewhere)> make;
    std::string reason;
    bool read_only = false;
    bool takes_root = false;
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); },
       unfit_lock_file_text(UnfitLockFile::folder)},
      {"a symbolic link to a file elsewhere",
       [](const fs::path& lock, const fs::path& elsewhere) { fs::create_symlink(elsewhere, lock); },
       unfit_lock_file_text(UnfitLockFile::link)},
      {"a hard link to a file elsewhere",
       [](const fs::path& lock, const fs::path& elsewhere) { fs::create_hard_link(elsewhere, lock); },
       unfit_lock_file_text(UnfitLockFile::more_names)},
      {"another user's file",
       [](const fs::path& lock, const fs::path&) {
         write_file(lock, "4242\n");
         ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0) << std::strerror(errno);
       },
       unfit_lock_file_text(UnfitLockFile::other_owner), false, true},
      // Root writes past permission bits: only a read-only mount stops it.
      {"a read-only data folder", [](const fs::path&, const fs::path&) {}, shell::os_error_text(EROFS), true, true},
  };
  std::string not_run;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.takes_root && ::geteuid() != 0) {
      not_run += std::string(c.name) + " (takes root); ";
      continue;
    }
    TempHome home("quillmark-lock");
    const fs::path data = home.path / "data" / "app.quillmark.desktop";
    // The running program's work: three photos received, and one on its way in.
    for (const char* photo : {"3f2a.jpg", "77c1.jpg", "a09e.png"}) write_file(data / "inbox" / photo, photo);
    write_file(data / "inbox" / ".incoming" / "part-1", "half a photo");
    write_file(data / "settings.json", R"({"settings":{"pharmacy_name":"仁愛藥局","cloud_mode":false}})");
    const fs::path elsewhere = home.path / "elsewhere" / "notes.txt";
    write_file(elsewhere, "the pharmacy's own notes\n");
    c.make(data / shell::kInstanceLockName, elsewhere);
    const auto before = snapshot(home.path);

    auto start = lifecycle_testing::run_devhost_to_end(home.path, c.read_only ? data : fs::path());

    if (start.status == lifecycle_testing::kNotSetUp) {
      not_run += std::string(c.name) + " (" + start.err + "); ";
      continue;
    }
    EXPECT_EQ(start.status, 101) << start.err;
    EXPECT_THAT(start.err, testing::HasSubstr("error while running application: cannot lock the data folder " +
                                              data.string() + ": " + c.reason));
    EXPECT_EQ(start.out, "") << "the start served";
    EXPECT_EQ(snapshot(home.path), before);
    EXPECT_EQ(read_all(elsewhere), "the pharmacy's own notes\n");
  }
  if (!not_run.empty()) GTEST_SKIP() << "not run: " << not_run;
}

// Runs `piece` in a child process and gives its exit status.
int in_child(const std::function<int()>& piece) {
  const pid_t child = fork();
  if (child == 0) _exit(piece());
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A program started by the holder (as the opener starts the system's viewer) must not
// inherit the lock: it would hold it after the holder ended, and every later start would
// hand over to a window that is gone.
TEST(FolderLock, AProgramThatTheHolderStartedDoesNotKeepTheLock) {
  TempHome home("quillmark-lock");
  int said[2];
  ASSERT_EQ(pipe2(said, O_CLOEXEC), 0);
  const int holder = in_child([&] {
    auto lock = shell::lock_data_folder(home.path);
    if (!lock || *lock) return 1;
    // Until the program runs, the fork that becomes it still holds every descriptor: the
    // end of this pipe closes only once it runs.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) return 2;
    const pid_t program = fork();
    if (program == 0) {
      execlp("sleep", "sleep", "120", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(started[1]);
    char ignored;
    while (read(started[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    return write(said[1], &program, sizeof program) == sizeof program ? 0 : 2;
  });
  close(said[1]);
  pid_t program = -1;
  const bool told = read(said[0], &program, sizeof program) == sizeof program;
  close(said[0]);
  ASSERT_EQ(holder, 0) << "the holder did not take the lock";
  ASSERT_TRUE(told && program > 0);

  // The holder has ended; the program it started runs on.
  const int next = in_child([&] {
    auto lock = shell::lock_data_folder(home.path);
    if (!lock) return 2;
    return *lock ? 1 : 0;
  });
  kill(program, SIGKILL);
  EXPECT_EQ(next, 0) << (next == 1 ? "the lock is still held by the program the holder started" : "no lock");
}

}  // namespace
