/*
 * Fills a byte span from the kernel's random source with getrandom.
 */
#include "shell/secure_random.h"

#include <sys/random.h>

#include <cerrno>

#include "shell/sys_error.h"

namespace shell {

Status fill_secure_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  // getrandom can return fewer bytes than asked, so the loop continues from where it stopped;
  // EINTR retries.
  while (filled < out.size()) {
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      return fail(os_error_text(errno));
    }
  }
  return success();
}

}  // namespace shell
