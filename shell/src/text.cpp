/*
 * Decodes and encodes Unicode text between UTF-8, UTF-16 and UTF-32, and trims Unicode white
 * space. decode_utf8_at is the only UTF-8 reader: the whole-string decoder, the validity test and
 * the UTF-8 trim all step through text with it, so they share one idea of well-formed input. The
 * strict UTF-16 decoder rejects unpaired surrogates, while the replacing one turns them into
 * U+FFFD.
 */
#include "shell/text.h"

#include <algorithm>
#include <cstdint>

namespace shell {

namespace {

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// Precondition: at < bytes.size(). When a byte after the lead is wrong or missing, length counts
// the bytes before it, so decoding can resume there.
Utf8Step decode_utf8_at(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  // An ASCII byte is its own code point.
  if (lead < 0x80) return {lead, 1, true};
  // The second byte's range excludes overlong forms, surrogates and values past
  // U+10FFFF, so that an ill-formed subpart ends where the first wrong byte stands.
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;
  char32_t c = 0;
  // C0 and C1 could only start overlong two-byte forms, so two-byte leads begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    // After E0, a second byte below A0 would give a value that fits in two bytes.
    if (lead == 0xE0) low = 0xA0;
    // After ED, only 80–9F is allowed; A0 and above would encode the surrogates U+D800–U+DFFF.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    // After F0, a second byte below 90 would give a value below U+10000.
    if (lead == 0xF0) low = 0x90;
    // After F4, a second byte of 90 or above would go past U+10FFFF.
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Bytes 80–C1 and F5–FF start no sequence.
    return {};
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Truncated at the end of the text: i bytes of the sequence are present.
    if (at + i >= bytes.size()) return {0, i, false};
    const std::uint8_t next = byte(at + i);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return {0, i, false};
    // Example: E2 82 AC starts with 0x2, becomes 0x82 after the second byte and 0x20AC after the
    // third.
    c = (c << 6) | (next & 0x3F);
  }
  return {c, length, true};
}

// Fails on the first ill-formed sequence; empty input gives an empty string.
std::optional<std::u32string> decode_utf8(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Step step = decode_utf8_at(bytes, at);
    if (!step.valid) return std::nullopt;
    text.push_back(step.code_point);
    at += step.length;
  }
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Step step = decode_utf8_at(bytes, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

// Strict: a lone low surrogate, or a high surrogate not followed by a low one, fails the whole
// decode.
std::optional<std::u32string> decode_utf16(std::u16string_view units) {
  std::u32string text;
  text.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (is_low_surrogate(unit)) return std::nullopt;
    if (!is_high_surrogate(unit)) {
      text.push_back(unit);
      continue;
    }
    if (i + 1 == units.size() || !is_low_surrogate(units[i + 1])) return std::nullopt;
    const char32_t low = units[++i];
    // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    text.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
  }
  return text;
}

std::u32string decode_utf16_replacing(std::u16string_view units) {
  std::u32string text;
  text.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      const char32_t low = units[++i];
      text.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      // Each unpaired surrogate becomes one U+FFFD, including a high surrogate at the very end.
      text.push_back(0xFFFD);
    } else {
      text.push_back(unit);
    }
  }
  return text;
}

std::u16string encode_utf16(std::u32string_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (const char32_t c : text) {
    // Code points below U+10000 take one unit, the rest a surrogate pair.
    if (c < 0x10000) {
      units.push_back(static_cast<char16_t>(c));
    } else {
      // Example: U+1F600 minus 0x10000 is 0xF600, which gives a high unit of 0xD83D and a low unit
      // of 0xDE00.
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return units;
}

std::string encode_utf8(std::u32string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const char32_t c : text) {
    // One to four bytes per code point, depending on whether it is below 0x80, 0x800, 0x10000 or
    // above.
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

// The code points with the Unicode White_Space property.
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
      // U+2000 to U+200A are tested as one range.
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::u32string_view trim_white_space(std::u32string_view text) {
  const auto first = std::find_if_not(text.begin(), text.end(), is_white_space);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), is_white_space).base();
  // Text that is empty or all white space leaves first at or past last, which gives an empty view.
  if (first >= last) return {};
  return text.substr(static_cast<std::size_t>(first - text.begin()), static_cast<std::size_t>(last - first));
}

std::string_view trim_white_space(std::string_view text) {
  // An invalid sequence counts as not white space, so it stays in the result.
  const auto is_space = [](const Utf8Step& step) { return step.valid && is_white_space(step.code_point); };
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Step step = decode_utf8_at(text, begin);
    if (!is_space(step)) break;
    begin += step.length;
  }
  // UTF-8 decodes front to back: remember where the last character that stays ended.
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    const Utf8Step step = decode_utf8_at(text, at);
    at += step.length;
    // end moves only past characters that stay, so white space after the last one is left out: for
    // "  a" followed by U+3000, begin is 2 and end is 3.
    if (!is_space(step)) end = at;
  }
  return text.substr(begin, end - begin);
}

}  // namespace shell
