#pragma once
// What the volume holding a folder offers a file about to be written there. One
// implementation per platform (platform/<os>/volume_room.cpp).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/result.h"

namespace shell {

struct VolumeRoom {
  std::uint64_t free_bytes = 0;               // what this user may still write
  std::optional<std::uint64_t> largest_file;  // in bytes, when the file system caps one file
  std::string file_system;                    // its name as the system gives it ("FAT32", "ext4", ...)
};

// The room of the volume that holds `folder`, which must exist.
Result<VolumeRoom> volume_room(const std::filesystem::path& folder);

// The cap of the FAT file systems: a file's size is a 32-bit field.
inline constexpr std::uint64_t kFatLargestFile = 0xFFFFFFFFull;

}  // namespace shell
