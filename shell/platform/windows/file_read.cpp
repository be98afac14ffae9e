#include "shell/file_read.h"

#include <limits>

#include "platform/windows/win32.h"

namespace shell {

namespace {

// The first block when the size is not known beforehand (a device or pipe says 0).
constexpr std::size_t kFirstBlockBytes = 4096;

}  // namespace

Status read_whole_file(const std::filesystem::path& path, FileBuffer& buffer) {
  buffer.clear();
  // Writers and renames of other programs are not held up while the file is read.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(platform::last_win32_error_text());
  LARGE_INTEGER size{};
  // One byte more than the size, so that the read which sees the end needs no growth.
  if (GetFileSizeEx(file, &size) && size.QuadPart >= 0) {
    buffer.reserve(static_cast<std::size_t>(size.QuadPart) + 1);
  }
  for (;;) {
    if (buffer.room() == 0) buffer.reserve(std::max(buffer.capacity() * 2, kFirstBlockBytes));
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.room(), std::numeric_limits<DWORD>::max() / 2));
    DWORD got = 0;
    if (!ReadFile(file, buffer.end(), chunk, &got, nullptr)) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      buffer.clear();
      // A pipe's writer that closed is the end of the data, not a failure.
      if (error == ERROR_BROKEN_PIPE) return success();
      return fail(platform::win32_error_text(error));
    }
    if (got == 0) break;
    buffer.grow_by(got);
  }
  CloseHandle(file);
  return success();
}

}  // namespace shell
