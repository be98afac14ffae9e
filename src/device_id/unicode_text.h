#pragma once
// Strict decoding of UTF-16 and UTF-8 and trimming by the Unicode White_Space property.
// Machine identities come from outside (registry data, files), so nothing here replaces
// a bad sequence: a caller gets nullopt and decides what that means.
#include <optional>
#include <string>
#include <string_view>

namespace quillmark {

// An unpaired surrogate, in either order, gives nullopt.
std::optional<std::u32string> decode_utf16(std::u16string_view units);
// Overlong forms, surrogates, code points past U+10FFFF and cut-off sequences give nullopt.
std::optional<std::u32string> decode_utf8(std::string_view bytes);
std::string encode_utf8(std::u32string_view text);

// The White_Space property of the Unicode Character Database, and only that.
bool is_white_space(char32_t c);
std::u32string_view trim_white_space(std::u32string_view text);

}  // namespace quillmark
