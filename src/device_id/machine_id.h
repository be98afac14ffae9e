#pragma once
// The Linux machine identity as the command gives it.
#include <filesystem>
#include <string>
#include <vector>

#include "shell/result.h"

namespace quillmark {

// The first readable candidate's text with White_Space trimmed at both ends.
shell::Result<std::string> read_machine_id(const std::vector<std::filesystem::path>& candidates);

}  // namespace quillmark
