#include "audit_export/file_names.h"

#include <fmt/format.h>
#include <glib.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace quillmark {

namespace {

// One code point and the bytes it took. Bytes that are not valid UTF-8 come out one by
// one as U+FFFD so that they are kept as they are and never mistaken for a character.
struct CodePoint {
  char32_t value;
  std::size_t length;
};

CodePoint decode_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  constexpr CodePoint kInvalid{0xFFFD, 1};
  if (lead < 0x80) return {lead, 1};
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return kInvalid;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t index = 1; index < length; ++index) {
    const auto next = static_cast<unsigned char>(text[at + index]);
    if ((next & 0xC0) != 0x80) return kInvalid;
    value = (value << 6) | (next & 0x3F);
  }
  return {value, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_removed_from_file_name(char32_t c) {
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
  }
}

// An optional sign (a "-" only when allowed), then one or more digits, nothing else.
template <class Int>
std::optional<Int> parse_decimal(std::string_view part, bool allow_minus) {
  std::string_view digits = part;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || (allow_minus && digits.front() == '-'))) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parsed as a wider value first so that the bounds of Int are checked exactly.
  std::uint64_t magnitude = 0;
  for (char c : digits) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;
  }
  const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  if (value < static_cast<std::int64_t>(std::numeric_limits<Int>::min()) ||
      value > static_cast<std::int64_t>(std::numeric_limits<Int>::max())) {
    return std::nullopt;
  }
  return static_cast<Int>(value);
}

}  // namespace

std::string roc_compact_date(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dash = text.find('-', start);
    parts.push_back(text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (parts.size() != 3) return std::string(text);
  // The split consumed every "-", so the year's sign can only be "+".
  const auto year = parse_decimal<std::int32_t>(parts[0], true);
  const auto month = parse_decimal<std::uint32_t>(parts[1], false);
  const auto day = parse_decimal<std::uint32_t>(parts[2], false);
  if (!year || !month || !day || *year < 1912) return std::string(text);
  return fmt::format("{}{:02}{:02}", *year - 1911, *month, *day);
}

std::string sanitize_file_name(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const CodePoint point = decode_at(text, at);
    if (!is_removed_from_file_name(point.value)) kept.append(text.substr(at, point.length));
    at += point.length;
  }
  return kept;
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const CodePoint point = decode_at(text, begin);
    if (!is_white_space(point.value)) break;
    begin += point.length;
  }
  // Scan forward and remember where the last non-space ended: UTF-8 is decoded front to back.
  std::size_t end = begin;
  for (std::size_t at = begin; at < text.size();) {
    const CodePoint point = decode_at(text, at);
    at += point.length;
    if (!is_white_space(point.value)) end = at;
  }
  return text.substr(begin, end - begin);
}

std::string entry_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view extension = file_name.substr(dot + 1);
  std::string result = ".";
  if (!g_utf8_validate(extension.data(), static_cast<gssize>(extension.size()), nullptr)) {
    // Not text: lower-case the ASCII letters and keep the other bytes as they are.
    for (char c : extension) result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return result;
  }
  // Unicode-aware: the extension is whatever the stored file name carried.
  gchar* lower = g_utf8_strdown(extension.data(), static_cast<gssize>(extension.size()));
  result += lower;
  g_free(lower);
  return result;
}

}  // namespace quillmark
