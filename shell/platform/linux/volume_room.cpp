#include "shell/volume_room.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cerrno>

#include "shell/sys_error.h"

namespace shell {

namespace {

// The kernel's magic numbers (linux/magic.h) of the file systems a pharmacy's disks and
// sticks carry; only FAT caps a file's size.
struct KnownFileSystem {
  unsigned long magic;
  const char* name;
  bool fat;
};
constexpr KnownFileSystem kKnown[] = {
    {0x4d44, "FAT", true},   {0x2011BAB0, "exFAT", false}, {0x5346544e, "NTFS", false},  {0x7366746e, "NTFS", false},
    {0xEF53, "ext4", false}, {0x58465342, "XFS", false},   {0x9123683E, "Btrfs", false}, {0x01021994, "tmpfs", false},
};

}  // namespace

Result<VolumeRoom> volume_room(const std::filesystem::path& folder) {
  struct statvfs space {};
  if (::statvfs(folder.c_str(), &space) != 0) return fail(last_os_error_text());
  struct statfs kind {};
  if (::statfs(folder.c_str(), &kind) != 0) return fail(last_os_error_text());
  VolumeRoom room;
  // f_bavail leaves out the blocks kept for the superuser.
  room.free_bytes = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
  const auto magic = static_cast<unsigned long>(kind.f_type) & 0xFFFFFFFFul;
  room.file_system = "unknown";
  for (const KnownFileSystem& known : kKnown) {
    if (known.magic != magic) continue;
    room.file_system = known.name;
    if (known.fat) room.largest_file = kFatLargestFile;
  }
  return room;
}

}  // namespace shell
