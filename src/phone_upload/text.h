#pragma once
// Text helpers for names that arrive from outside: file system names and client input,
// on top of the shell's text toolkit.
#include <string>
#include <string_view>

#include "shell/text.h"

namespace quillmark {

using shell::is_valid_utf8;

// Each maximal invalid sequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quillmark
