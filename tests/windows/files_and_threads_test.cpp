// The Windows whole-file reader, the private folders and files, and the start-up
// thread's stack, over the prefix's own file system and threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "platform/windows/win32.h"
#include "replacement_faults.h"
#include "shell/file_read.h"
#include "shell/file_write.h"
#include "shell/folders.h"
#include "shell/thread_with_stack.h"
#include "windows_test_support.h"

namespace shell {
namespace {

using platform::win32_error_text;
using ScratchFolder = quillmark::windows_tests::ScratchFolder;

std::filesystem::path write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every byte value, so that no text-mode translation goes unseen.
std::string bytes_of_size(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 13) % 256);
  return bytes;
}

TEST(FileRead, ReadsWholeFilesWithOneBufferOverChangingSizes) {
  ScratchFolder folder;
  FileBuffer buffer;
  // Around the first block and the one-byte headroom, then shrinking again.
  for (const std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, (1u << 20) + 3, 10u, 0u}) {
    const std::string bytes = bytes_of_size(size);
    const auto file = write(folder.path() / ("f" + std::to_string(size)), bytes);
    ASSERT_TRUE(read_whole_file(file, buffer)) << size;
    EXPECT_EQ(buffer.text(), bytes) << size;
  }
  const std::string bytes = bytes_of_size(70000);
  const auto file = write(folder.path() / "bytes", bytes);
  auto read = read_file_bytes(file);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(std::string(read->begin(), read->end()), bytes);
}

TEST(FileRead, ReadsAFileThatAnotherHandleIsWriting) {
  ScratchFolder folder;
  const auto path = folder.path() / "log.txt";
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, "line\n", 5, &written, nullptr));
  const auto text = read_file_text(path);
  CloseHandle(writer);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "line\n");
}

TEST(FileRead, FailsWithTheSystemsTextAndLeavesTheBufferEmpty) {
  ScratchFolder folder;
  const auto file = write(folder.path() / "file", "x");
  FileBuffer buffer;
  ASSERT_TRUE(read_whole_file(file, buffer));
  const auto missing = read_whole_file(folder.path() / "missing", buffer);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), win32_error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(read_file_text(file / "below").error(), win32_error_text(ERROR_PATH_NOT_FOUND));
  // A folder cannot be opened as a file.
  EXPECT_EQ(read_file_bytes(folder.path()).error(), win32_error_text(ERROR_ACCESS_DENIED));
}

std::vector<std::wstring> names_in(const std::filesystem::path& folder) {
  std::vector<std::wstring> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The file written beside its target takes the target's place only at commit; dropped
// before, it goes and the target stays as it was.
TEST(ReplacingFileWriter, TheTargetChangesOnlyAtCommit) {
  ScratchFolder scratch;
  const auto target = write(scratch.path() / L"稽核.zip", "old bytes");
  {
    auto file = ReplacingFileWriter::create(target);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file->temporary_path().parent_path(), scratch.path());
    ASSERT_TRUE(file->write("new bytes").ok());
    EXPECT_EQ(read_text(target), "old bytes");
  }
  EXPECT_EQ(read_text(target), "old bytes");
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::wstring>{L"稽核.zip"});

  auto file = ReplacingFileWriter::create(target);
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file->write("new bytes").ok());
  ASSERT_TRUE(file->seek(0, SeekableFileWriter::From::start).ok());
  ASSERT_TRUE(file->write("N").ok());
  ASSERT_TRUE(file->commit().ok());
  EXPECT_EQ(read_text(target), "New bytes");
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::wstring>{L"稽核.zip"});

  // A target that was not there appears only at commit.
  const auto fresh = scratch.path() / L"new.zip";
  auto created = ReplacingFileWriter::create(fresh);
  ASSERT_TRUE(created.ok()) << created.error();
  ASSERT_TRUE(created->write("bytes").ok());
  EXPECT_FALSE(std::filesystem::exists(fresh));
  ASSERT_TRUE(created->commit().ok());
  EXPECT_EQ(read_text(fresh), "bytes");
  EXPECT_EQ(names_in(scratch.path()), (std::vector<std::wstring>{L"new.zip", L"稽核.zip"}));
}

// Each step that puts the new file in place is checked, in the order that makes it
// durable: a failed flush, close or move keeps the old target and leaves no temporary
// file; a failure after the move leaves the new file, the only copy, in place.
TEST(ReplacingFileWriter, AFailedStepIsReportedInsteadOfDone) {
  using quillmark::testing::ReplacementFaults;
  using enum quillmark::testing::ReplacementStep;
  struct Case {
    std::optional<quillmark::testing::ReplacementStep> failing;
    std::vector<quillmark::testing::ReplacementStep> calls;
    bool new_in_place;
  };
  const Case cases[] = {
      {std::nullopt, {flush, close, move, sync_folder}, true},
      {flush, {flush, close}, false},
      {close, {flush, close}, false},
      {move, {flush, close, move}, false},
      {sync_folder, {flush, close, move, sync_folder}, true},
  };
  const std::string failure = win32_error_text(ERROR_GEN_FAILURE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing ? step_name(*c.failing) : "none");
    ScratchFolder scratch;
    const auto target = write(scratch.path() / L"稽核.zip", "old bytes");
    ReplacementFaults steps;
    if (c.failing) steps.fail(*c.failing, failure);
    auto file = ReplacingFileWriter::create(target);
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(file->write("new bytes").ok());
    const auto committed = file->commit();
    EXPECT_EQ(committed.ok(), !c.failing);
    if (c.failing) EXPECT_EQ(committed.error(), failure);
    EXPECT_EQ(steps.calls, c.calls);
    EXPECT_EQ(read_text(target), c.new_in_place ? "new bytes" : "old bytes");
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::wstring>{L"稽核.zip"});
  }
}

// A component takes 255 UTF-16 units: the temporary name beside a target of that length is
// cut short to fit, never between the halves of a surrogate pair.
TEST(ReplacingFileWriter, TheTemporaryNameFitsWhereTheTargetsNameFits) {
  const std::wstring suffix = L".0123456789abcdef.partial";
  const std::wstring pair = L"\U0001F48A";  // one character, two units
  EXPECT_EQ(hidden_name(std::wstring(229, L'a'), suffix, 255), L"." + std::wstring(229, L'a') + suffix);
  EXPECT_EQ(hidden_name(std::wstring(230, L'a'), suffix, 255), L"." + std::wstring(229, L'a') + suffix);
  EXPECT_EQ(hidden_name(std::wstring(228, L'a') + pair, suffix, 255), L"." + std::wstring(228, L'a') + suffix);
  EXPECT_EQ(hidden_name(std::wstring(227, L'a') + pair, suffix, 255), L"." + std::wstring(227, L'a') + pair + suffix);

  // The prefix's folders lie on the host's file system, whose limit is 255 bytes: ASCII
  // names stand for the longest names there.
  ScratchFolder scratch;
  const auto target = write(scratch.path() / (std::wstring(250, L'a') + L".zip"), "old bytes");
  auto file = ReplacingFileWriter::create(target);
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_TRUE(file->write("new bytes").ok());
  ASSERT_TRUE(file->commit().ok());
  EXPECT_EQ(read_text(target), "new bytes");
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::wstring>{target.filename()});
}

TEST(PrivateFolders, CreateWhatIsMissingAndKeepWhatIsThere) {
  ScratchFolder scratch;
  const auto folder = scratch.path() / "app.quillmark.desktop" / "images";
  ASSERT_TRUE(make_private_folder(folder));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  ASSERT_TRUE(make_private_folder(folder));

  const auto file = folder / "quillmark.db";
  ASSERT_TRUE(make_private_file(file));
  EXPECT_EQ(read_text(file), "");
  write(file, "rows");
  ASSERT_TRUE(make_private_file(file));
  EXPECT_EQ(read_text(file), "rows");

  const auto below_a_file = make_private_file(file / "inner.db");
  ASSERT_FALSE(below_a_file);
  EXPECT_NE(below_a_file.error().find("(os error "), std::string::npos) << below_a_file.error();
}

constexpr std::size_t kStartupStack = 8u << 20;

TEST(ThreadWithStack, RunsTheJobOnAThreadWithTheWholeStackReserved) {
  std::thread::id ran_on;
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  bool deep_use_survived = false;
  const auto run = run_on_thread_with_stack("startup", kStartupStack, [&] {
    ran_on = std::this_thread::get_id();
    GetCurrentThreadStackLimits(&low, &high);
    // Far more than the executable's default 1 MiB: without the reservation this
    // overflows the stack.
    volatile char deep[6u << 20];
    std::memset(const_cast<char*>(deep), 1, sizeof deep);
    deep_use_survived = deep[sizeof deep - 1] == 1;
  });
  ASSERT_TRUE(run) << run.error();
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_GE(high - low, kStartupStack);
  EXPECT_TRUE(deep_use_survived);
}

TEST(ThreadWithStack, RunsNothingWhenTheThreadCannotStart) {
  std::atomic<bool> ran = false;
  const auto run = run_on_thread_with_stack("startup", std::size_t{1} << 62, [&] { ran = true; });
  ASSERT_FALSE(run);
  EXPECT_NE(run.error().find("(os error "), std::string::npos) << run.error();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace shell
