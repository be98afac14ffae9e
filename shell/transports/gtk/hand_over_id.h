#pragma once
// What a start on folders already in use and the program holding them agree on: the
// bus name under which the holder answers, and the timestamp a start passes on.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// The application id of the program on `data_folder`: `identifier` followed by the
// folder's identity (device and inode), so that programs on other folders (another
// user's, a test's) in one desktop session never meet, while any path that reaches the
// same folder meets its holder. Nothing when the folder's identity cannot be read.
std::optional<std::string> hand_over_id(std::string_view identifier, const std::filesystem::path& data_folder);

// The X server time of a startup notification id ("..._TIME<time>"); 0 when it has none.
std::uint32_t startup_time(std::string_view startup_id);

}  // namespace shell
