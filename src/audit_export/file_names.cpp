#include "audit_export/file_names.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "shell/text.h"

namespace quillmark {

namespace {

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
  // Bytes that are not UTF-8 are kept as they are, never mistaken for a character.
  for (std::size_t at = 0; at < text.size();) {
    const shell::Utf8Step step = shell::decode_utf8_at(text, at);
    if (!step.valid || !is_removed_from_file_name(step.code_point)) kept.append(text.substr(at, step.length));
    at += step.length;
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

std::string_view trim_white_space(std::string_view text) { return shell::trim_white_space(text); }

std::string entry_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view extension = file_name.substr(dot + 1);
  std::string result = ".";
  if (!shell::is_valid_utf8(extension)) {
    // Not text: lower-case the ASCII letters and keep the other bytes as they are.
    for (char c : extension) result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return result;
  }
  // Unicode-aware: the extension is whatever the stored file name carried.
  result += shell::lower_case(extension);
  return result;
}

}  // namespace quillmark
