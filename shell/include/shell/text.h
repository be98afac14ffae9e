#pragma once
// The one text toolkit: strict UTF-8 and UTF-16 decoding, trimming by the Unicode
// White_Space property, and lower-casing. Text comes from outside (registry data, files,
// file names), so nothing here replaces a bad sequence unless asked to: a caller gets
// nullopt, or the bytes as they stand, and decides what that means. The decoding is
// portable; the case mapping is the platform's (platform/<os>/text_case.cpp).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// One step of UTF-8 decoding at `at` (< bytes.size()): a code point and its length, or,
// where the bytes are not UTF-8, `valid` false and the length of the maximal ill-formed
// subpart (what one U+FFFD stands for). Overlong forms, surrogates, code points past
// U+10FFFF and cut-off sequences are not UTF-8.
struct Utf8Step {
  char32_t code_point = 0;
  std::size_t length = 1;
  bool valid = false;
};
Utf8Step decode_utf8_at(std::string_view bytes, std::size_t at);

std::optional<std::u32string> decode_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// An unpaired surrogate, in either order, gives nullopt.
std::optional<std::u32string> decode_utf16(std::u16string_view units);
// The same with each unpaired surrogate read as U+FFFD: for a system's UTF-16 text (a
// Windows file name may hold one) that is to be shown or sent on as UTF-8.
std::u32string decode_utf16_replacing(std::u16string_view units);
std::string encode_utf8(std::u32string_view text);
// Of valid code points (no surrogates, none past U+10FFFF), as decode_utf8 gives them.
std::u16string encode_utf16(std::u32string_view text);

// The White_Space property of the Unicode Character Database, and only that.
bool is_white_space(char32_t c);
std::u32string_view trim_white_space(std::u32string_view text);
// The same on UTF-8 text; bytes that are not UTF-8 are not white space and stay.
std::string_view trim_white_space(std::string_view text);

// Full Unicode lower-casing, independent of the user's language (context rules such as
// the final sigma included where the platform has them), of valid UTF-8.
std::string lower_case(std::string_view utf8);

}  // namespace shell
