#pragma once
// The local IPv4 addresses that a phone on the same network can reach us at.
#include <optional>
#include <string>
#include <vector>

#include "shell/net.h"
#include "shell/result.h"

namespace quillmark {

// The address whose route the probe asks for; nothing is ever sent to it.
inline constexpr const char* ROUTE_PROBE_ADDRESS = "8.8.8.8";
inline constexpr std::uint16_t ROUTE_PROBE_PORT = 80;

// The preferred (route) address first unless it is a loopback one, then every interface
// address that is IPv4, not loopback, not link-local and not listed yet.
std::vector<std::string> select_lan_addresses(const std::optional<std::string>& preferred,
                                              const shell::Result<std::vector<shell::net::InterfaceAddress>>& listed);

// The same over the system's route and interface list; failures there add nothing.
std::vector<std::string> lan_addresses();

}  // namespace quillmark
