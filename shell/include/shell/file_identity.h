#pragma once
// Whether two paths reach one file, told by the file's identity (device and inode on
// Linux, volume serial and file index on Windows) and never by the paths' texts: a hard
// link, a symbolic link, a junction and another case of a name all reach the same
// identity. The system calls are per platform (platform/<os>/file_identity.cpp).
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "shell/result.h"

namespace shell {

struct FileIdentity {
  std::uint64_t volume = 0;  // st_dev; the volume serial number
  std::uint64_t file = 0;    // st_ino; the file index
  friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file or folder that `path` reaches, links and junctions followed;
// nothing when nothing is there or the system does not tell.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// The identities of `folder` (reached as its path says, links followed) and of every
// file and folder below it. Links and junctions below it are neither followed nor
// looked through; entries that cannot be read are skipped. Files are not opened, so
// the cost is that of listing the folders.
std::vector<FileIdentity> identities_below(const std::filesystem::path& folder);

// Is `path` itself a symbolic link, or on Windows a junction or another reparse point
// that stands for a name elsewhere? The link is not followed.
bool is_link(const std::filesystem::path& path);

// Removes the link `path` itself, never what it leads to.
Status remove_link(const std::filesystem::path& path);

}  // namespace shell
