/*
 * Turns an accept text into a file filter. The text is split at commas and each entry is trimmed,
 * then sorted by its first character. An entry that starts with a dot becomes a lowercased ending
 * plus a glob that ignores case. An entry shaped like type/subtype becomes a lowercased MIME type,
 * and every other entry is dropped. Repeats are caught after lowercasing, so ".JPG" and ".jpg" are
 * kept only once.
 */
#include "accept_filter.h"

#include <algorithm>

namespace shell {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// Characters that would make a pattern match more than the ending itself.
bool holds_pattern_characters(std::string_view text) { return text.find_first_of("*?[]\\/") != std::string_view::npos; }

// Each letter becomes a bracket pair of both its cases, and other characters are kept as they are,
// so ".jpg" gives "*.[jJ][pP][gG]". The leading "*" is the only wildcard, because entries holding
// pattern characters were refused before this call.
std::string any_case_pattern(std::string_view ending) {
  std::string pattern = "*";
  for (char c : ending) {
    // Only ASCII letters have two different cases here, so bytes outside A-Z and a-z, such as
    // those of UTF-8 text, pass through unchanged.
    if (lower(c) != upper(c)) {
      pattern += {'[', lower(c), upper(c), ']'};
    } else {
      pattern += c;
    }
  }
  return pattern;
}

bool is_token(std::string_view text) {
  return !text.empty() && text.find_first_of("/;,*?[]\\ \t\"") == std::string_view::npos;
}

// "type/subtype" or "type/*", without parameters.
bool is_mime_type(std::string_view text) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view subtype = text.substr(slash + 1);
  return is_token(text.substr(0, slash)) && (subtype == "*" || is_token(subtype));
}

void add_once(std::vector<std::string>& list, std::string item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

void add_entry(AcceptFilter& filter, std::string_view entry) {
  // An entry that begins with a dot is an ending, never a type.
  if (!entry.empty() && entry.front() == '.') {
    // A lone "." is dropped, and so is ".j*g".
    if (entry.size() == 1 || holds_pattern_characters(entry)) return;
    std::string ending = lowered(entry);
    // The duplicate check keeps patterns and endings in step, one pattern at the same index as its
    // ending.
    if (std::find(filter.endings.begin(), filter.endings.end(), ending) != filter.endings.end()) return;
    filter.patterns.push_back(any_case_pattern(ending));
    filter.endings.push_back(std::move(ending));
  } else if (is_mime_type(entry)) {
    add_once(filter.mime_types, lowered(entry));
  }
}

}  // namespace

AcceptFilter accept_filter(std::string_view accept) {
  AcceptFilter filter;
  while (true) {
    auto comma = accept.find(',');
    // When no comma is left, substr takes the whole rest of the text. A trailing comma or an empty
    // text yields an empty entry, which is neither an ending nor a type and is ignored: " .JPG ,
    // image/png," gives ".JPG", "image/png" and "".
    add_entry(filter, trimmed(accept.substr(0, comma)));
    if (comma == std::string_view::npos) return filter;
    accept.remove_prefix(comma + 1);
  }
}

}  // namespace shell
