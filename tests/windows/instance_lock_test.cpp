// The data folder's lock on Windows: a second taker finds it in use and reads who holds
// it, the system lets go of it when the holder is killed, and a lock file that is not a
// plain file of one name is refused without a byte written through it.
#include "shell/instance_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/windows/win32.h"
#include "windows_test_support.h"

namespace shell {
namespace {

using ScratchFolder = quillmark::windows_tests::ScratchFolder;

constexpr const char* kHoldVariable = "QUILLMARK_TEST_HOLD_LOCK_OF";
// What the holder prints once it holds the lock (its standard output is in text mode, so
// the line may end in CR LF).
constexpr const char* kHeldMarker = "lock-held\n";

// Run in a child process of the test below: takes the lock of the folder it is given,
// says so on standard output and waits to be killed.
TEST(InstanceLock, HoldForParent) {
  const std::string folder = quillmark::windows_tests::from_script(kHoldVariable);
  if (folder.empty()) GTEST_SKIP() << "only run as the holder of InstanceLock.KilledHolderLetsGo";
  auto lock = lock_data_folder(std::filesystem::path(platform::wide_from_utf8(folder)));
  ASSERT_TRUE(lock && !*lock);
  std::fputs(kHeldMarker, stdout);
  std::fflush(stdout);
  Sleep(INFINITE);
}

struct Child {
  PROCESS_INFORMATION process{};
  HANDLE output = nullptr;
};

Child start_holder(const std::filesystem::path& folder) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  CreatePipe(&read_end, &write_end, &inherit, 0);
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  SetEnvironmentVariableW(platform::wide_from_utf8(kHoldVariable).c_str(), folder.c_str());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=InstanceLock.HoldForParent";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  Child child;
  CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child.process);
  SetEnvironmentVariableW(platform::wide_from_utf8(kHoldVariable).c_str(), nullptr);
  CloseHandle(write_end);
  child.output = read_end;
  return child;
}

// Reads the child's output until it says it holds the lock. A child that ends, or says
// nothing for a minute, has not taken it: the test goes on to fail rather than wait on.
bool wait_until_held(const Child& child) {
  std::string said;
  for (int turn = 0; turn < 600 && said.find("lock-held") == std::string::npos; ++turn) {
    DWORD available = 0;
    if (!PeekNamedPipe(child.output, nullptr, 0, nullptr, &available, nullptr)) break;
    if (available == 0) {
      if (WaitForSingleObject(child.process.hProcess, 100) == WAIT_OBJECT_0) break;
      continue;
    }
    char buffer[256];
    DWORD got = 0;
    if (!ReadFile(child.output, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) break;
    said.append(buffer, got);
  }
  return said.find("lock-held") != std::string::npos;
}

TEST(InstanceLock, KilledHolderLetsGo) {
  ScratchFolder folder;
  Child holder = start_holder(folder.path());
  ASSERT_NE(holder.process.hProcess, nullptr);
  if (!wait_until_held(holder)) {
    TerminateProcess(holder.process.hProcess, 9);
    FAIL() << "the holder did not take the lock";
  }

  auto in_use = lock_data_folder(folder.path());
  ASSERT_TRUE(in_use) << in_use.error();
  ASSERT_TRUE(in_use->has_value());
  EXPECT_EQ((*in_use)->holder_pid, holder.process.dwProcessId);

  TerminateProcess(holder.process.hProcess, 9);
  WaitForSingleObject(holder.process.hProcess, INFINITE);
  CloseHandle(holder.process.hProcess);
  CloseHandle(holder.process.hThread);
  CloseHandle(holder.output);

  auto taken = lock_data_folder(folder.path());
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_FALSE(taken->has_value()) << "still held after its holder was killed";
  // Held now by this process: another taker finds it in use, by this process.
  auto again = lock_data_folder(folder.path());
  ASSERT_TRUE(again && again->has_value());
  EXPECT_EQ((*again)->holder_pid, GetCurrentProcessId());
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(InstanceLock, ALockFileThatIsNotAPlainFileOfOneNameIsRefused) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& lock, const std::filesystem::path& elsewhere)> make;
    std::string text;
  };
  const Case cases[] = {
      {"a hard link to a file elsewhere",
       [](const auto& lock, const auto& elsewhere) {
         ASSERT_TRUE(CreateHardLinkW(lock.c_str(), elsewhere.c_str(), nullptr)) << GetLastError();
       },
       unfit_lock_file_text(UnfitLockFile::more_names)},
      {"a folder", [](const auto& lock, const auto&) { std::filesystem::create_directory(lock); },
       unfit_lock_file_text(UnfitLockFile::folder)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder data;
    ScratchFolder outside;
    const auto elsewhere = outside.path() / "notes.txt";
    std::ofstream(elsewhere, std::ios::binary) << "the pharmacy's own notes\r\n";
    c.make(data.path() / kInstanceLockName, elsewhere);

    auto lock = lock_data_folder(data.path());
    ASSERT_FALSE(lock) << "the lock was taken";
    EXPECT_EQ(lock.error(), c.text);
    EXPECT_EQ(read_all(elsewhere), "the pharmacy's own notes\r\n");
  }
  // A plain lock file that a killed holder left behind is taken as it is.
  ScratchFolder data;
  std::ofstream(data.path() / kInstanceLockName, std::ios::binary) << "4242\r\n";
  auto taken = lock_data_folder(data.path());
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_FALSE(taken->has_value());
  EXPECT_EQ(read_all(data.path() / kInstanceLockName), std::to_string(GetCurrentProcessId()) + "\r\n");
}

}  // namespace
}  // namespace shell
