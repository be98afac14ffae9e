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

std::string open_failure_text(const std::filesystem::path& file, DWORD error) {
  // A folder cannot be opened as a file: the system answers that access is denied.
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return unfit_lock_file_text(UnfitLockFile::folder);
  }
  return platform::win32_error_text(error);
}

// Asked of the open handle, not of the name, so that nothing can be swapped in between
// the question and the write.
Status fit_lock_file(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return fail(platform::win32_error_text(GetLastError()));
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return fail(unfit_lock_file_text(UnfitLockFile::link));
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return fail(unfit_lock_file_text(UnfitLockFile::folder));
  }
  if (information.nNumberOfLinks != 1) return fail(unfit_lock_file_text(UnfitLockFile::more_names));
  return success();
}

}  // namespace

Result<std::optional<FolderInUse>> lock_data_folder(const std::filesystem::path& data_folder) {
  const auto file = data_folder / kInstanceLockName;
  // Kept open for the life of the process: closing it would let go of the lock. A link
  // is opened as itself, never followed to its target.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      return std::optional<FolderInUse>(FolderInUse{data_folder, read_holder_pid(file)});
    }
    return fail(open_failure_text(file, error));
  }
  if (auto fit = fit_lock_file(handle); !fit) {
    CloseHandle(handle);
    return fit.failure();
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
