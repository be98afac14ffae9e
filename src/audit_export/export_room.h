#pragma once
// Whether the archive fits where it is to be written: checked before the first byte, from
// its exact size, so that a full disk or a FAT stick refuses at once instead of after
// minutes of writing.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "shell/result.h"
#include "shell/volume_room.h"

namespace quillmark {

// The room of the volume on which the archive for `dest` would be made; none when the
// volume cannot be asked, or when `dest` is there but is no regular file (a device, a
// pipe), which is written in place and makes no file.
std::optional<shell::VolumeRoom> destination_room(const std::filesystem::path& dest);

// Refuses an archive of `archive_size` bytes larger than one file of the file system may
// be, or than the space free there. The new archive is written beside a file it replaces,
// so all of it must fit beside the old one.
shell::Status check_room(std::uint64_t archive_size, const shell::VolumeRoom& room);

}  // namespace quillmark
