#include "shell/volume_room.h"

#include <array>

#include "platform/windows/win32.h"

namespace shell {

Result<VolumeRoom> volume_room(const std::filesystem::path& folder) {
  ULARGE_INTEGER available{};
  // The bytes free to this user: quotas are taken into account.
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
    return fail(platform::last_win32_error_text());
  }
  // The volume's root ("C:\", "\\server\share\", a mounted folder) names its file system.
  std::array<wchar_t, MAX_PATH + 1> root{};
  if (!GetVolumePathNameW(folder.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
    return fail(platform::last_win32_error_text());
  }
  std::array<wchar_t, MAX_PATH + 1> name{};
  if (!GetVolumeInformationW(root.data(), nullptr, 0, nullptr, nullptr, nullptr, name.data(),
                             static_cast<DWORD>(name.size()))) {
    return fail(platform::last_win32_error_text());
  }
  VolumeRoom room;
  room.free_bytes = available.QuadPart;
  room.file_system = platform::utf8_from_wide(name.data());
  if (room.file_system == "FAT" || room.file_system == "FAT32") room.largest_file = kFatLargestFile;
  return room;
}

}  // namespace shell
