#pragma once
// One running program per user's folders. The running program holds the lock file
// `instance.lock` of its data folder for the rest of its life; the system lets go of it
// however the process ends (a crash or a kill leaves no stale lock), so the lock never
// needs clearing by hand. The file holds the holder's process id, so that a second start
// can find the running program's window.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell {

inline constexpr const char* kInstanceLockName = "instance.lock";

// Another running program holds the folder.
struct FolderInUse {
  std::filesystem::path data_folder;
  std::optional<std::uint32_t> holder_pid;  // empty when the file did not tell
};

// Takes the lock of `data_folder` (which must exist) for this process. Nothing when this
// process holds it now; who holds it when another program does; a failure when the lock
// file cannot be opened, or is not the user's own plain file with one name: the process
// id is written into the lock file, and must never land in another file through a link.
Result<std::optional<FolderInUse>> lock_data_folder(const std::filesystem::path& data_folder);

// Why a lock file is refused.
enum class UnfitLockFile { folder, link, not_plain_file, more_names, other_owner };
std::string unfit_lock_file_text(UnfitLockFile why);

// "cannot lock the data folder <path>: <reason>".
std::string lock_failure_text(const std::filesystem::path& data_folder, const std::string& reason);

// "the data folder <path> is in use by another running program (process N)".
std::string folder_in_use_text(const FolderInUse& in_use);

// The process id as the lock file holds it: decimal digits, then a line end.
std::optional<std::uint32_t> parse_holder_pid(std::string_view text);

}  // namespace shell
