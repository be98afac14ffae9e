#include "missing_runtime.h"

#include <windows.h>

#include "wide_text.h"

namespace shell {

Failure report_missing_web_view_runtime(const std::string& product_name, const std::string& reason) {
  std::string text =
      "The web view runtime that this program needs was not found.\n\n"
      "Install the Microsoft Edge WebView2 Runtime (Evergreen) and start " +
      product_name + " again.";
  MessageBoxW(nullptr, to_wide(text).c_str(), to_wide(product_name + ": no web view runtime").c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  return fail("no web view runtime found: " + reason);
}

}  // namespace shell
