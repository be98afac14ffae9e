#pragma once
// Origins of the pages in our web views.
#include <string>
#include <string_view>

namespace shell {

// The page that every window shows: the embedded interface under its own scheme.
inline constexpr std::string_view interface_origin = "quillmark://localhost";

// "scheme://host[:port]" of an address, scheme and host in lower case; empty when the
// address has no host.
std::string origin_of(std::string_view uri);

// Whether an address is one of the interface's own pages.
bool is_interface_page(std::string_view uri);

}  // namespace shell
