// Linked by scripts/check-windows-compile.sh so that the Windows build of the device id
// resolves every system call it makes. Run on Windows, it prints the id or the error text.
#include <cstdio>

#include "device_id/device_id.h"

int main() {
  const auto id = quillmark::get_device_id();
  if (!id) {
    std::fprintf(stderr, "%s\n", id.error().c_str());
    return 1;
  }
  std::printf("%s\n", id.value().c_str());
  return 0;
}
