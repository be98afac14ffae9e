// The lock file opened for writing with a share mode that admits readers only: no other
// process can open it for writing while this one runs, and the system closes the handle,
// and with it the lock, however the process ends. Readers may still open it, so a second
// start reads the holder's process id.
#include "shell/instance_lock.h"

#include <string>

#include "platform/windows/win32.h"

namespace shell {

namespace {

std::optional<std::uint32_t> read_holder_pid(const std::filesystem::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  char text[32];
  DWORD got = 0;
  const BOOL read = ReadFile(handle, text, sizeof text, &got, nullptr);
  CloseHandle(handle);
  if (!read || got == 0) return std::nullopt;
  return parse_holder_pid(std::string_view(text, got));
}

}  // namespace

Result<std::optional<FolderInUse>> lock_data_folder(const std::filesystem::path& data_folder) {
  const auto file = data_folder / kInstanceLockName;
  // Kept open for the life of the process: closing it would let go of the lock.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      return std::optional<FolderInUse>(FolderInUse{data_folder, read_holder_pid(file)});
    }
    return fail(platform::win32_error_text(error));
  }
  const std::string text = std::to_string(GetCurrentProcessId()) + "\r\n";
  DWORD written = 0;
  const bool wrote = SetEndOfFile(handle) &&
                     WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                     written == text.size();
  if (!wrote) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    return fail(platform::win32_error_text(error));
  }
  return std::optional<FolderInUse>();
}

}  // namespace shell
