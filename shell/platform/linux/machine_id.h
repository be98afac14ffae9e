#pragma once
// The machine identity file of a Linux system, read afresh at every call.
#include <filesystem>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell::platform {

// /etc/machine-id, then the D-Bus copy.
const std::vector<std::filesystem::path>& machine_id_paths();

// The bytes of the first candidate that can be read, as they stand. When none can, the
// "<message> (os error N)" text of the first candidate's failure.
Result<std::string> read_machine_id_file(const std::vector<std::filesystem::path>& candidates);

// The first readable candidate's text with White_Space trimmed at both ends.
Result<std::string> read_machine_id(const std::vector<std::filesystem::path>& candidates);

}  // namespace shell::platform
