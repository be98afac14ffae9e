#include "shell/sys_error.h"

namespace shell {

// The system's own numbering is errno here.
std::string system_error_text(int code) { return os_error_text(code); }

}  // namespace shell
