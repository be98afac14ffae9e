// Durable writes: FlushFileBuffers before the handle closes, and a move that replaces the
// target and is written through before it returns.
#include "shell/file_write.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/windows/win32.h"
#include "shell/path_scope.h"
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

Status write_all_and_flush(HANDLE file, std::string_view bytes) {
  if (auto written = write_all(file, bytes); !written) return written;
  if (!FlushFileBuffers(file)) return fail(last_win32_error_text());
  return success();
}

// `share` lets readers in while the file is written; the temporary file of a replacement
// is nobody else's business and shares nothing.
Status write_file(const std::filesystem::path& path, std::string_view bytes, DWORD access, DWORD share,
                  DWORD disposition) {
  HANDLE file = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(last_win32_error_text());
  auto written = write_all_and_flush(file, bytes);
  if (!CloseHandle(file) && written) return fail(last_win32_error_text());
  return written;
}

// Puts the flushed file `from` in the place of `to` in one step. A reader that has `to`
// open (another program, a virus scanner, the indexer) makes the move fail until it
// closes the file; such readers hold it only briefly.
Status move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (int attempt = 1;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return success();
    const DWORD error = GetLastError();
    const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!held || attempt == kReplaceAttempts) return fail(platform::win32_error_text(error));
    Sleep(kReplacePauseMs);
  }
}

}  // namespace

Status write_file_durably(const std::filesystem::path& path, std::string_view bytes, bool append) {
  return write_file(path, bytes, append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ,
                    append ? OPEN_ALWAYS : CREATE_ALWAYS);
}

// The temporary copy has the name that mkstemp gives it on Linux, ".<name>.tmp-" and six
// letters or digits, so that the store's clean-up of copies left by a save cut short
// finds it on both systems.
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

Status replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  constexpr int kNameAttempts = 100;
  std::filesystem::path temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  // A name already there is somebody else's: another is tried, and that file is left alone.
  for (int attempt = 1; file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = target.parent_path();
    temporary /= L"." + target.filename().wstring() + L".tmp-" + temporary_suffix();
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS || attempt == kNameAttempts) return fail(platform::win32_error_text(error));
  }
  auto written = write_all_and_flush(file, bytes);
  if (!CloseHandle(file) && written) written = fail(last_win32_error_text());
  if (!written) {
    DeleteFileW(temporary.c_str());
    return written;
  }
  auto moved = move_over(temporary, target);
  if (!moved) DeleteFileW(temporary.c_str());
  return moved;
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

Status ReplacingFileWriter::flush_and_close() {
  if (handle_ == -1) return fail("The handle is invalid. (os error 6)");
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) return fail(last_win32_error_text());
  return close();
}

Status ReplacingFileWriter::move_temporary_over() { return move_over(temporary_, target_); }

}  // namespace shell
