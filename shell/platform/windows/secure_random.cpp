/*
 * Fills a span from the system-preferred random generator in chunks of at most 2^30 bytes, since
 * BCryptGenRandom takes a ULONG length; an empty span succeeds at once, and a negative NTSTATUS
 * stops the loop and is reported as its Win32 error text.
 */
#include "shell/secure_random.h"

#include <algorithm>

#include "platform/windows/win32.h"

// clang-format off
#include <bcrypt.h>
#include <winternl.h>
// clang-format on

namespace shell {

Status fill_secure_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - filled, 1u << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + filled, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return fail(platform::win32_error_text(RtlNtStatusToDosError(status)));
    filled += chunk;
  }
  return success();
}

}  // namespace shell
