/*
 * Shows a modal error box with only an OK button, both strings converted to wide text first.
 */
#include "error_box.h"

#include "wide_text.h"

namespace shell {

void show_error_box(HWND owner, const std::string& caption, const std::string& text) {
  MessageBoxW(owner, to_wide(text).c_str(), to_wide(caption).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace shell
