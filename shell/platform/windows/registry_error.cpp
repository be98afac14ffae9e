/*
 * Turns Win32 failures into the command's error texts: Win32 codes become result codes that print
 * as eight hex digits, and registry_error_text joins the system's message, trimmed and converted
 * to UTF-8, with that code.
 */
#include "platform/windows/registry_error.h"

#include <cstdio>
#include <string_view>

#include "shell/text.h"

namespace shell::platform {

std::uint32_t result_code_from_win32(std::int32_t code) {
  if (code <= 0) return static_cast<std::uint32_t>(code);
  // Only the low 16 bits survive: code 5 becomes 0x80070005.
  return 0x80070000u + (static_cast<std::uint32_t>(code) & 0xFFFFu);
}

std::string result_code_text(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

std::string registry_error_text(std::uint32_t code, const std::optional<std::u16string>& system_message) {
  if (!system_message) return result_code_text(code);
  std::u16string_view message = *system_message;
  // System messages end in "\r\n"; only ASCII blanks go, unlike the identity's own trimming.
  constexpr std::u16string_view kTrailing = u" \t\n\v\f\r";
  const auto end = message.find_last_not_of(kTrailing);
  // find_last_not_of gives npos for a message made only of blanks, and the message then becomes
  // empty.
  message = end == std::u16string_view::npos ? std::u16string_view{} : message.substr(0, end + 1);
  const auto decoded = decode_utf16(message);
  if (!decoded) return result_code_text(code);
  return encode_utf8(*decoded) + " (" + result_code_text(code) + ")";
}

std::string wow64_failure_text(std::uint32_t last_error) {
  return "Failed to determine whether the specified process is running under WOW64 or an Intel64 of x64 processor: " +
         std::to_string(last_error);
}

}  // namespace shell::platform
