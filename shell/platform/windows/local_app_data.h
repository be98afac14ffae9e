#pragma once
// The per-user local application data folder: what belongs to this machine and must
// not roam with the profile, such as the web view's cache and storage.
#include <filesystem>
#include <string_view>

#include "shell/result.h"

namespace shell::platform {

// The local application data folder joined with `identifier`; nothing is created.
Result<std::filesystem::path> local_app_data_folder(std::string_view identifier);

}  // namespace shell::platform
