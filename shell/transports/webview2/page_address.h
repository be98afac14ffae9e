#pragma once
// Addresses of the pages in our web views. The interface, its bridge and its assets
// all live under one host name that WebView2 never sends to the network: every
// request to it is answered from WebResourceRequested. Like the loopback host, the
// bridge is under "/ipc/" and the assets under "/asset/", so a page calls them on its
// own origin.
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view interface_origin = "https://quillmark.localhost";

// "scheme://host[:port]" of an address, scheme and host in lower case; empty when the
// address has no host.
std::string origin_of(std::string_view uri);

// Whether an address is one of the interface's own pages.
bool is_interface_page(std::string_view uri);

}  // namespace shell
