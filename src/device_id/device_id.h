#pragma once
#include <string>

#include "shell/result.h"

namespace quillmark {

// The identity of this machine, as the sign-in sends it: the registry's machine GUID on
// Windows, the machine-id file on Linux, trimmed and read afresh at every call.
shell::Result<std::string> get_device_id();

}  // namespace quillmark
