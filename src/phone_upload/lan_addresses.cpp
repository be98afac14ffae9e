/*
 * Chooses the IPv4 addresses worth showing to a phone: the address of the system's route first,
 * then the interface addresses, leaving out loopback and link-local ones and any already listed.
 */
#include "phone_upload/lan_addresses.h"

#include <algorithm>

namespace quillmark {

std::vector<std::string> select_lan_addresses(const std::optional<std::string>& preferred,
                                              const shell::Result<std::vector<shell::net::InterfaceAddress>>& listed) {
  std::vector<std::string> addresses;
  // Only the loopback prefix is checked for the route address.
  if (preferred && !preferred->starts_with("127.")) addresses.push_back(*preferred);
  if (!listed) return addresses;
  for (const auto& address : *listed) {
    // Prefix tests on the text: "127." covers the whole loopback block and "169.254." the
    // link-local one.
    if (!address.ipv4 || address.ip.starts_with("127.") || address.ip.starts_with("169.254.")) continue;
    if (std::find(addresses.begin(), addresses.end(), address.ip) != addresses.end()) continue;
    addresses.push_back(address.ip);
  }
  return addresses;
}

std::vector<std::string> lan_addresses() {
  return select_lan_addresses(shell::net::route_local_ipv4(ROUTE_PROBE_ADDRESS, ROUTE_PROBE_PORT),
                              shell::net::interface_addresses());
}

}  // namespace quillmark
