/*
 * Prints the product name and the text as one flushed line on standard error.
 */
#include "host_say.h"

#include <cstdio>

namespace shell {

void say(const HostCore& core, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", core.context.config.product_name.c_str(), text.c_str());
  std::fflush(stderr);
}

}  // namespace shell
