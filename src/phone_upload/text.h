#pragma once
// Text helpers for names that arrive from outside: file system names and client input.
#include <string>
#include <string_view>

namespace quillmark {

bool is_valid_utf8(std::string_view bytes);

// Each maximal invalid sequence becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Full Unicode lower-casing (context rules such as the final sigma included) of valid UTF-8.
std::string unicode_lower(std::string_view utf8);

}  // namespace quillmark
