// The window application's start as far as its web view runtime, without the
// application's modules: on a machine without WebView2 it shows the shell's message
// box and ends with the window application's status and text. The message box test
// runs it where the full executable cannot be built.
#include <cstdio>
#include <cstdlib>

#include "webview2_runtime.h"

int main() {
  auto loader = shell::require_webview2_runtime("quillmark");
  if (!loader) {
    std::fprintf(stderr, "Failed to setup app: %s\n", loader.error().c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }
  std::printf("WebView2 runtime %s\n", shell::installed_runtime_version(*loader)->c_str());
  return 0;
}
