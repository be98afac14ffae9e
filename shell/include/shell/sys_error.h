#pragma once
// The one formatter of operating-system errors: "<message> (os error N)".
#include <string>
#include <system_error>

namespace shell {

// An errno number of the C library, on every platform.
std::string os_error_text(int code);
// errno numbers (generic category) and the system's own codes (system category: errno
// on Linux, Win32 error codes on Windows) each by their own table.
std::string os_error_text(const std::error_code& code);
// errno as it stands now.
std::string last_os_error_text();

// A code of the system's own numbering; one implementation per platform.
std::string system_error_text(int code);

}  // namespace shell
