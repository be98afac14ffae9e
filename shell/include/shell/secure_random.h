#pragma once
// The operating system's cryptographically secure random source.
#include <cstdint>
#include <span>

#include "shell/result.h"

namespace shell {

// Fills `out` completely, or fails with the system's "<message> (os error N)".
Status fill_secure_random(std::span<std::uint8_t> out);

}  // namespace shell
