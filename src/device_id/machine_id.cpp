#include "device_id/machine_id.h"

#include <cerrno>

#include "platform/linux/machine_id.h"
#include "shell/sys_error.h"
#include "shell/text.h"

namespace quillmark {

shell::Result<std::string> read_machine_id(const std::vector<std::filesystem::path>& candidates) {
  auto bytes = shell::platform::read_machine_id_file(candidates);
  if (!bytes) return bytes.failure();
  // The reply is a JSON string, so bytes that are not UTF-8 cannot be passed on.
  const auto text = shell::decode_utf8(*bytes);
  if (!text) return shell::fail(shell::os_error_text(EILSEQ));
  return shell::encode_utf8(shell::trim_white_space(*text));
}

}  // namespace quillmark
