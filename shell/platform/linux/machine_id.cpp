#include "platform/linux/machine_id.h"

#include <cerrno>
#include <optional>

#include "shell/file_read.h"
#include "shell/machine_id.h"
#include "shell/sys_error.h"
#include "shell/text.h"

namespace shell::platform {

const std::vector<std::filesystem::path>& machine_id_paths() {
  static const std::vector<std::filesystem::path> paths{"/etc/machine-id", "/var/lib/dbus/machine-id"};
  return paths;
}

Result<std::string> read_machine_id_file(const std::vector<std::filesystem::path>& candidates) {
  std::optional<Failure> first_failure;
  for (const auto& path : candidates) {
    auto bytes = read_file_text(path);
    if (bytes) return bytes;
    if (!first_failure) first_failure = bytes.failure();
  }
  if (first_failure) return *first_failure;
  return fail(os_error_text(ENOENT));
}

Result<std::string> read_machine_id(const std::vector<std::filesystem::path>& candidates) {
  auto bytes = read_machine_id_file(candidates);
  if (!bytes) return bytes.failure();
  // Trailing NULs go, as they do from the registry's value on Windows, so that both
  // systems give the identity by one rule.
  std::string_view kept = *bytes;
  kept = kept.substr(0, kept.find_last_not_of('\0') + 1);
  // The reply is a JSON string, so bytes that are not UTF-8 cannot be passed on.
  const auto text = decode_utf8(kept);
  if (!text) return fail(os_error_text(EILSEQ));
  return encode_utf8(trim_white_space(*text));
}

}  // namespace shell::platform

namespace shell {

Result<std::string> read_machine_id() { return platform::read_machine_id(platform::machine_id_paths()); }

}  // namespace shell
