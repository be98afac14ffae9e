#pragma once
// The one conversion between UTF-8 text and filesystem paths. std::filesystem::path's own
// conversions from and to std::string read and write narrow text in the system's code page
// on Windows (mingw-w64's library: one byte a character), so a name from the page, the
// configuration or an upload meets a path only through here, and a path becomes a reply, an
// error text or a zip entry only through here. A path is its bytes on Linux and UTF-16 on
// Windows.
#include <filesystem>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell {

// Fails for text that is not UTF-8, on every system alike: bytes that are not text would
// name some other file on Windows, so they name none anywhere.
Result<std::filesystem::path> path_from_utf8(std::string_view utf8);

// Linux: the bytes as they are (a file name there need not be UTF-8; a JSON reply replaces
// what is not). Windows: the UTF-16 name decoded, an unpaired surrogate read as U+FFFD.
std::string utf8_from_path(const std::filesystem::path& path);

// The same with '/' between the components, as the scope's patterns and asset addresses
// write them (Windows writes '\' in a path's own form).
std::string generic_utf8_from_path(const std::filesystem::path& path);

}  // namespace shell
