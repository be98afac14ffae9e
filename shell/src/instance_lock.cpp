/*
 * Text helpers for the instance lock: they read the process number stored in the lock file and
 * word why a lock cannot be taken or why a data folder is in use.
 */
#include "shell/instance_lock.h"

#include <charconv>

#include "shell/path_text.h"

namespace shell {

std::optional<std::uint32_t> parse_holder_pid(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::uint32_t pid = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // Rejects empty text, any trailing character that is not a digit (as in "12 "), leading spaces
  // or signs, values too large for 32 bits, and zero.
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || pid == 0) return std::nullopt;
  return pid;
}

std::string unfit_lock_file_text(UnfitLockFile why) {
  switch (why) {
    case UnfitLockFile::folder:
      return std::string(kInstanceLockName) + " is a folder, not a file";
    case UnfitLockFile::link:
      return std::string(kInstanceLockName) + " is a link to another place";
    case UnfitLockFile::not_plain_file:
      return std::string(kInstanceLockName) + " is not a plain file";
    case UnfitLockFile::more_names:
      return std::string(kInstanceLockName) + " is a hard link: its file has other names as well";
    case UnfitLockFile::other_owner:
      return std::string(kInstanceLockName) + " belongs to another user";
  }
  // Reached only for a value outside the listed enumerators.
  return std::string(kInstanceLockName) + " cannot hold the lock";
}

std::string lock_failure_text(const std::filesystem::path& data_folder, const std::string& reason) {
  return "cannot lock the data folder " + utf8_from_path(data_folder) + ": " + reason;
}

std::string folder_in_use_text(const FolderInUse& in_use) {
  std::string text = "the data folder " + utf8_from_path(in_use.data_folder) + " is in use by another running program";
  // The process number is added only when it is known.
  if (in_use.holder_pid) text += " (process " + std::to_string(*in_use.holder_pid) + ")";
  return text;
}

}  // namespace shell
