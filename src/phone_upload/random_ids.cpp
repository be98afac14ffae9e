/*
 * Fills sixteen bytes from the secure random source, sets the UUID version and variant bits, and
 * writes each byte as two hex digits; a session token joins two such draws.
 */
#include "phone_upload/random_ids.h"

#include <array>
#include <cstdint>

#include "shell/secure_random.h"

namespace quillmark {

shell::Result<std::string> new_uuid_simple() {
  std::array<std::uint8_t, 16> bytes{};
  auto filled = shell::fill_secure_random(bytes);
  if (!filled) return filled.failure();
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (const std::uint8_t byte : bytes) {
    // High nibble first, so a byte 0x4f becomes "4f".
    text += digits[byte >> 4];
    text += digits[byte & 0x0F];
  }
  return text;
}

shell::Result<std::string> new_session_token() {
  auto first = new_uuid_simple();
  // A failed draw returns its failure unchanged.
  if (!first) return first;
  auto second = new_uuid_simple();
  if (!second) return second;
  return *first + *second;
}

}  // namespace quillmark
