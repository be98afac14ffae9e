#pragma once
// Registry failures as the command reports them: a Windows result code and the system's
// message for it.
#include <cstdint>
#include <optional>
#include <string>

namespace shell::platform {

// The data is not of a string type.
inline constexpr std::uint32_t kInvalidDataCode = 0x8007000D;
// The data is not valid UTF-16.
inline constexpr std::uint32_t kNoUnicodeMappingCode = 0x80070459;

// A positive Win32 error code c becomes 0x80070000 + (c & 0xFFFF); zero and negative codes
// are result codes already and keep their bits.
std::uint32_t result_code_from_win32(std::int32_t code);

// "0x" and eight upper-case hexadecimal digits.
std::string result_code_text(std::uint32_t code);

// "<message, trailing blanks and line breaks removed> (0xXXXXXXXX)", or the code alone
// when the system has no message for it (or one that is not valid UTF-16).
std::string registry_error_text(std::uint32_t code, const std::optional<std::u16string>& system_message);

std::string wow64_failure_text(std::uint32_t last_error);

}  // namespace shell::platform
