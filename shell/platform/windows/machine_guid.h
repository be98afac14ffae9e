#pragma once
// The Windows machine GUID, read through the registry seam. Portable: it is built and
// tested on every platform against a fake registry.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/windows/registry.h"
#include "shell/result.h"

namespace shell::platform {

// Registry string data: trailing NUL units dropped, strict UTF-16, White_Space trimmed at
// both ends, as UTF-8. nullopt when the data is not valid UTF-16.
std::optional<std::string> decode_registry_string(std::span<const std::uint8_t> data);

// The trimmed MachineGuid of HKLM\SOFTWARE\Microsoft\Cryptography, or the error text.
// Reads afresh at every call; the key is closed on every path once opened.
Result<std::string> read_machine_guid(RegistryApi& registry);

}  // namespace shell::platform
