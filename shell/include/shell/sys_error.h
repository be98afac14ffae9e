#pragma once
// The one formatter of operating-system errors: "<message> (os error N)".
#include <string>
#include <system_error>

namespace shell {

std::string os_error_text(int code);
std::string os_error_text(const std::error_code& code);
// errno as it stands now.
std::string last_os_error_text();

}  // namespace shell
