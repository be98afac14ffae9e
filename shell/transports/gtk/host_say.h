#pragma once
// The window host's word to whoever started it, on standard error: the only place a
// windowed program can say what went wrong besides its window.
#include <string>

#include "shell/host_core.h"

namespace shell {

void say(const HostCore& core, const std::string& text);

}  // namespace shell
