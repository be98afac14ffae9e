/*
 * Words operating-system error codes as their message followed by "(os error N)".
 */
#include "shell/sys_error.h"

#include <cerrno>
#include <cstring>

namespace shell {

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& code) {
  // Generic codes are errno values worded by strerror, system codes are worded by
  // system_error_text, and other categories use their own message.
  if (code.category() == std::generic_category()) return os_error_text(code.value());
  if (code.category() == std::system_category()) return system_error_text(code.value());
  return code.message();
}

// Must be called right after the failing call, before anything else can change errno.
std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace shell
