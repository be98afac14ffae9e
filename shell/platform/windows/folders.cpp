// Both folders are the roaming application data folder joined with the identifier, so
// that a pharmacist's data follows a roaming profile to another machine of the pharmacy.
#include "shell/folders.h"

#include "platform/windows/win32.h"
#include "shell/path_text.h"

// clang-format off
#include <shlobj.h>
#include <knownfolders.h>
// clang-format on

namespace shell {

Result<AppFolders> app_folders(std::string_view identifier) {
  PWSTR roaming = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &roaming);
  std::filesystem::path base = SUCCEEDED(found) && roaming != nullptr ? std::filesystem::path(roaming) : "";
  CoTaskMemFree(roaming);
  if (base.empty() || !base.is_absolute()) return fail("unknown path");
  auto name = path_from_utf8(identifier);
  if (!name) return fail(name.error());
  const auto folder = base / *name;
  return AppFolders{folder, folder};
}

// The roaming application data folder is the user's own: what is made below it inherits
// an access list that lets in only the user, the system and administrators.
Status make_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) return fail(error.message());
  }
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return fail(platform::last_win32_error_text());
  }
  return success();
}

Status make_private_file(const std::filesystem::path& file) {
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(platform::last_win32_error_text());
  CloseHandle(handle);
  return success();
}

}  // namespace shell
