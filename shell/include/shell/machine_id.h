#pragma once
// The identity of this machine as the system keeps it: the machine-id file on Linux, the
// registry's machine GUID on Windows (platform/<os>/machine_id.cpp). Read afresh at
// every call, decoded strictly and trimmed of White_Space at both ends.
#include <string>

#include "shell/result.h"

namespace shell {

Result<std::string> read_machine_id();

}  // namespace shell
