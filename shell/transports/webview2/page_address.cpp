/*
 * Extracts an address's scheme and authority in lower case and compares them with the interface
 * origin.
 */
#include "page_address.h"

#include <cctype>

namespace shell {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string origin_of(std::string_view uri) {
  auto scheme_end = uri.find("://");
  // Addresses without "://" have no origin, e.g. "about:blank".
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  std::string_view scheme = uri.substr(0, scheme_end);
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  std::string_view authority = uri.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // User information never belongs to the origin, and "a@b" must not pass for "a".
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  if (authority.empty() || authority.front() == ':') return {};
  return lower(scheme) + "://" + lower(authority);
}

bool is_interface_page(std::string_view uri) { return origin_of(uri) == interface_origin; }

}  // namespace shell
