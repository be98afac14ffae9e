/*
 * Converts between UTF-16, UTF-8 and UTF-32 strings, and trims Unicode White_Space from both ends
 * of a UTF-32 view. Both decoders build a u32string that encode_utf8 can turn back into bytes. A
 * malformed sequence makes a decoder return nullopt, never a partial string. Trimming returns a
 * view into the caller's text, so that text must outlive the result.
 */
#include "device_id/unicode_text.h"

#include <algorithm>
#include <cstdint>

namespace quillmark {

namespace {

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::optional<std::u32string> decode_utf16(std::u16string_view units) {
  std::u32string text;
  text.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    // A low surrogate met here has no high surrogate just before it.
    if (is_low_surrogate(unit)) return std::nullopt;
    if (!is_high_surrogate(unit)) {
      text.push_back(unit);
      continue;
    }
    // A high surrogate at the end, or one not followed by a low surrogate, is unpaired.
    if (i + 1 == units.size() || !is_low_surrogate(units[i + 1])) return std::nullopt;
    const char32_t low = units[++i];
    // For example, D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
    text.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
  }
  return text;
}

std::optional<std::u32string> decode_utf8(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      c = lead & 0x1F;
      smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      c = lead & 0x0F;
      smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      c = lead & 0x07;
      smallest = 0x10000;
    } else {
      // Continuation bytes 0x80 to 0xBF in lead position, and bytes 0xF8 to 0xFF, end here.
      return std::nullopt;
    }
    // The whole sequence must fit before its continuation bytes are read; i < size, so the
    // subtraction cannot wrap.
    if (bytes.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    // For example, C0 80 decodes to 0, below 0x80 (overlong); ED A0 80 gives 0xD800 (a surrogate);
    // F4 90 80 80 gives 0x110000 (past the range).
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    text.push_back(c);
    i += length;
  }
  return text;
}

std::string encode_utf8(std::u32string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const char32_t c : text) {
    // The byte count follows the value's range: U+00E9 takes the two-byte branch, giving 0xC0|0x03
    // = C3 and 0x80|0x29 = A9.
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      bytes.push_back(static_cast<char>(0xC0 | (c >> 6)));
      bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      bytes.push_back(static_cast<char>(0xE0 | (c >> 12)));
      bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(0xF0 | (c >> 18)));
      bytes.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return bytes;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+2000 to U+200A are the spaces of set widths; U+200B is outside the range and is not
      // White_Space.
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::u32string_view trim_white_space(std::u32string_view text) {
  const auto first = std::find_if_not(text.begin(), text.end(), is_white_space);
  // base() of the reverse match points one past the last non-space; for all-space or empty text,
  // first is end and last is begin, so the check below yields an empty view.
  const auto last = std::find_if_not(text.rbegin(), text.rend(), is_white_space).base();
  if (first >= last) return {};
  return text.substr(static_cast<std::size_t>(first - text.begin()), static_cast<std::size_t>(last - first));
}

}  // namespace quillmark
