#pragma once
// Socket addresses as text, shared by the platforms' socket adapters: the Berkeley socket
// structures are the same under POSIX and Winsock. Included only by platform/<os>/net.cpp
// after its own socket headers.
#include <cstdint>
#include <optional>
#include <string>

#include "shell/net.h"

namespace shell::net::address {

inline std::string ip_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) return {};
  } else if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr) return {};
  }
  return text;
}

// Nothing for a family other than IPv4 and IPv6.
inline std::optional<Endpoint> endpoint_of(const sockaddr_storage& storage) {
  const auto* address = reinterpret_cast<const sockaddr*>(&storage);
  Endpoint endpoint{ip_text(address), 0};
  if (storage.ss_family == AF_INET) {
    endpoint.port = ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
  } else if (storage.ss_family == AF_INET6) {
    endpoint.port = ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
  } else {
    return std::nullopt;
  }
  return endpoint;
}

// Nothing when `ip` is not dotted decimal.
inline std::optional<sockaddr_in> ipv4_address(const std::string& ip, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) return std::nullopt;
  return address;
}

}  // namespace shell::net::address
