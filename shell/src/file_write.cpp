#include "shell/file_write.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "shell/secure_random.h"

namespace shell {

Result<std::filesystem::path> partial_path_beside(const std::filesystem::path& target) {
  std::array<std::uint8_t, 8> random{};
  if (auto filled = fill_secure_random(random); !filled) return filled.failure();
  // Built in the path's own characters: ASCII only, nothing for a code page to change.
  using Char = std::filesystem::path::value_type;
  constexpr char kDigits[] = "0123456789abcdef";
  constexpr std::string_view kEnd = ".partial";
  std::filesystem::path::string_type suffix(1, Char('.'));
  for (std::uint8_t byte : random) {
    suffix += Char(kDigits[byte >> 4]);
    suffix += Char(kDigits[byte & 0xF]);
  }
  for (char c : kEnd) suffix += Char(c);
  std::filesystem::path name(".");
  name += target.filename();
  name += suffix;
  return target.parent_path() / name;
}

Status ReplacingFileWriter::commit() {
  if (temporary_.empty()) return close();
  auto placed = flush_and_close();
  if (placed) placed = move_temporary_over();
  if (!placed) {
    discard();
    return placed;
  }
  temporary_.clear();
  return success();
}

}  // namespace shell
