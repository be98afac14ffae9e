#pragma once
// The system's message box for what the user must know before the program ends.
#include <windows.h>

#include <string>

namespace shell {

// Waits until the user has closed the box. `owner` may be null.
void show_error_box(HWND owner, const std::string& caption, const std::string& text);

}  // namespace shell
