#include "shell/file_write.h"

#include <array>
#include <cstdint>
#include <string>

#include "shell/secure_random.h"

namespace shell {

Result<std::filesystem::path> partial_path_beside(const std::filesystem::path& target) {
  std::array<std::uint8_t, 8> random{};
  if (auto filled = fill_secure_random(random); !filled) return filled.failure();
  constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix = ".";
  for (std::uint8_t byte : random) {
    suffix += kDigits[byte >> 4];
    suffix += kDigits[byte & 0xF];
  }
  suffix += ".partial";
  std::filesystem::path name(".");
  name += target.filename();
  name += suffix;
  return target.parent_path() / name;
}

}  // namespace shell
