// Durable writes: FlushFileBuffers before the handle closes, and a move that replaces the
// target and is written through before it returns.
#include "shell/file_write.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/windows/win32.h"
#include "shell/path_scope.h"
#include "shell/replacement_steps.h"
#include "shell/secure_random.h"

namespace shell {

namespace {

using platform::last_win32_error_text;

// How long a replacement waits for readers of the old file: about a second in all.
constexpr int kReplaceAttempts = 200;
constexpr DWORD kReplacePauseMs = 5;

Status write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return fail(last_win32_error_text());
    bytes.remove_prefix(written);
  }
  return success();
}

Status flush_file(std::intptr_t handle) {
  if (handle == -1) return fail(platform::win32_error_text(ERROR_INVALID_HANDLE));
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle))) return fail(last_win32_error_text());
  return success();
}

Status close_file(std::intptr_t handle) {
  if (handle == -1) return fail(platform::win32_error_text(ERROR_INVALID_HANDLE));
  if (!CloseHandle(reinterpret_cast<HANDLE>(handle))) return fail(last_win32_error_text());
  return success();
}

// `share` lets readers in while the file is written.
Status write_file(const std::filesystem::path& path, std::string_view bytes, DWORD access, DWORD share,
                  DWORD disposition) {
  HANDLE file = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(last_win32_error_text());
  const auto handle = reinterpret_cast<std::intptr_t>(file);
  auto written = write_all(file, bytes);
  if (written) written = flush_file(handle);
  auto closed = close_file(handle);
  return written ? closed : written;
}

// Puts the flushed file `from` in the place of `to` in one step, written through to the
// disk before it returns. A reader that has `to` open (another program, a virus scanner,
// the indexer) makes the move fail until it closes the file; such readers hold it only
// briefly.
Status move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return success();
    const DWORD error = GetLastError();
    const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!held || attempt == kReplaceAttempts) return fail(platform::win32_error_text(error));
    Sleep(kReplacePauseMs);
  }
}

// The write-through move has already put the new name on the disk; a folder cannot be
// opened to be flushed without backup rights.
Status folder_is_synced(const std::filesystem::path&) { return success(); }

constexpr ReplacementSteps kSystemSteps{flush_file, close_file, move_over, folder_is_synced};

}  // namespace

Status write_file_durably(const std::filesystem::path& path, std::string_view bytes, bool append) {
  return write_file(path, bytes, append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ,
                    append ? OPEN_ALWAYS : CREATE_ALWAYS);
}

const ReplacementSteps& system_replacement_steps() { return kSystemSteps; }

// A component of a path: 255 UTF-16 units on every file system that Windows writes to.
std::size_t longest_name_in(const std::filesystem::path&) { return 255; }

// The unique part of a temporary copy's name: six letters or digits, as mkstemp makes
// them on Linux, so that the store's clean-up of copies left by a save cut short finds
// it on both systems.
std::wstring temporary_suffix() {
  static constexpr wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<unsigned> counter{0};
  std::uint8_t random[6] = {};
  if (!fill_secure_random(random)) {
    // Unique within the process; CREATE_NEW below still refuses to take another's name.
    const unsigned value = GetCurrentProcessId() * 7919u + counter++;
    for (unsigned i = 0; i < 6; ++i) random[i] = static_cast<std::uint8_t>(value >> (i * 5));
  }
  std::wstring suffix;
  for (std::uint8_t byte : random) suffix += kLetters[byte % 62];
  return suffix;
}

Replacement replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  constexpr int kNameAttempts = 100;
  const std::wstring prefix = replacement_copy_prefix(target);
  std::filesystem::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  // A name already there is somebody else's: another is tried, and that file is left alone.
  for (int attempt = 1; file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = target.parent_path() / (prefix + temporary_suffix());
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS || attempt == kNameAttempts) return {fail(platform::win32_error_text(error)), false};
  }
  if (auto written = write_all(file, bytes); !written) {
    CloseHandle(file);
    DeleteFileW(temporary.c_str());
    return {std::move(written), false};
  }
  return commit_replacement(reinterpret_cast<std::intptr_t>(file), temporary, target);
}

Result<StreamedFileWriter> StreamedFileWriter::create_new(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(last_win32_error_text());
  return StreamedFileWriter(reinterpret_cast<std::intptr_t>(file));
}

Status WritableFile::write(std::string_view bytes) {
  if (handle_ == -1) return fail("The handle is invalid. (os error 6)");
  return write_all(reinterpret_cast<HANDLE>(handle_), bytes);
}

Status WritableFile::close() {
  if (handle_ == -1) return success();
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  handle_ = -1;
  if (!CloseHandle(file)) return fail(last_win32_error_text());
  return success();
}

Result<SeekableFileWriter> SeekableFileWriter::create(const std::filesystem::path& path) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(last_win32_error_text());
  return SeekableFileWriter(reinterpret_cast<std::intptr_t>(file));
}

Result<std::uint64_t> SeekableFileWriter::position() {
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), LARGE_INTEGER{}, &at, FILE_CURRENT)) {
    return fail(last_win32_error_text());
  }
  return static_cast<std::uint64_t>(at.QuadPart);
}

Status SeekableFileWriter::seek(std::int64_t offset, From from) {
  const DWORD method = from == From::current ? FILE_CURRENT : from == From::end ? FILE_END : FILE_BEGIN;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  if (!SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), distance, nullptr, method)) {
    return fail(last_win32_error_text());
  }
  return success();
}

Result<ReplacingFileWriter> ReplacingFileWriter::create(const std::filesystem::path& target) {
  const std::filesystem::path reached = real_path(target);
  const DWORD attributes = GetFileAttributesW(reached.c_str());
  const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (reached.filename().empty() || folder) {
    auto in_place = SeekableFileWriter::create(target);
    if (!in_place) return in_place.failure();
    return ReplacingFileWriter(std::move(*in_place), target, {});
  }
  auto temporary = partial_path_beside(reached);
  if (!temporary) return temporary.failure();
  // CREATE_NEW: a file or link already under that name is never opened, let alone followed.
  HANDLE file = CreateFileW(temporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(last_win32_error_text());
  return ReplacingFileWriter(reinterpret_cast<std::intptr_t>(file), reached, std::move(*temporary));
}

ReplacingFileWriter::ReplacingFileWriter(ReplacingFileWriter&& other) noexcept
    : SeekableFileWriter(std::move(other)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})) {}

ReplacingFileWriter::~ReplacingFileWriter() { discard(); }

void ReplacingFileWriter::discard() {
  close();
  if (temporary_.empty()) return;
  DeleteFileW(temporary_.c_str());
  temporary_.clear();
}

}  // namespace shell
