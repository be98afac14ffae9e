/*
 * Finds the user's local application data folder with the shell's known-folder lookup and appends
 * the identifier as a wide-character name; nothing is created.
 */
#include "platform/windows/local_app_data.h"

#include "platform/windows/win32.h"

// clang-format off
#include <shlobj.h>
#include <knownfolders.h>
// clang-format on

namespace shell::platform {

Result<std::filesystem::path> local_app_data_folder(std::string_view identifier) {
  PWSTR local = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &local);
  std::filesystem::path base = SUCCEEDED(found) && local != nullptr ? std::filesystem::path(local) : "";
  // Freed on every path; freeing a null pointer does nothing.
  CoTaskMemFree(local);
  if (base.empty() || !base.is_absolute()) return fail("unknown local application data folder");
  return base / wide_from_utf8(identifier);
}

}  // namespace shell::platform
