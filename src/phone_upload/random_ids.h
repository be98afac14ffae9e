#pragma once
// Random names drawn from the system's secure random source.
#include <string>

#include "shell/result.h"

namespace quillmark {

// A version-4 UUID in its simple form: 32 lower-case hex digits, no hyphens.
shell::Result<std::string> new_uuid_simple();

// Two such UUIDs back to back: 64 lower-case hex digits.
shell::Result<std::string> new_session_token();

}  // namespace quillmark
