// Both folders are the roaming application data folder joined with the identifier, so
// that a pharmacist's data follows a roaming profile to another machine of the pharmacy.
#include "shell/folders.h"

#include "platform/windows/win32.h"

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
  const auto folder = base / platform::wide_from_utf8(identifier);
  return AppFolders{folder, folder};
}

}  // namespace shell
