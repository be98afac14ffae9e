#include "platform/windows/machine_guid.h"

#include <vector>

#include "platform/windows/registry_error.h"
#include "shell/text.h"

namespace shell::platform {

namespace {

constexpr char16_t kKeyPath[] = u"SOFTWARE\\Microsoft\\Cryptography";
constexpr char16_t kValueName[] = u"MachineGuid";

class KeyCloser {
 public:
  KeyCloser(RegistryApi& registry, RegistryKey key) : registry_(registry), key_(key) {}
  KeyCloser(const KeyCloser&) = delete;
  KeyCloser& operator=(const KeyCloser&) = delete;
  ~KeyCloser() { registry_.close_key(key_); }

 private:
  RegistryApi& registry_;
  RegistryKey key_;
};

Failure registry_failure(RegistryApi& registry, std::uint32_t code) {
  return fail(registry_error_text(code, registry.system_message(code)));
}

}  // namespace

std::optional<std::string> decode_registry_string(std::span<const std::uint8_t> data) {
  // A lone last byte can only be half of a NUL terminator; anything else there is not UTF-16.
  if (data.size() % 2 != 0) {
    if (data.back() != 0) return std::nullopt;
    data = data.first(data.size() - 1);
  }
  std::u16string units(data.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const auto end = units.find_last_not_of(u'\0');
  units.resize(end == std::u16string::npos ? 0 : end + 1);
  const auto decoded = decode_utf16(units);
  if (!decoded) return std::nullopt;
  return encode_utf8(trim_white_space(*decoded));
}

Result<std::string> read_machine_guid(RegistryApi& registry) {
  // Only a failure of the question matters: the key is opened the same way either way.
  const auto wow64 = registry.query_wow64();
  if (!wow64.ok) return fail(wow64_failure_text(wow64.last_error));

  RegistryKey key = nullptr;
  RegistryStatus status = registry.open_local_machine_key(kKeyPath, key);
  if (status != 0) return registry_failure(registry, result_code_from_win32(status));
  const KeyCloser closer(registry, key);

  std::uint32_t type = 0;
  std::uint32_t size = 0;
  status = registry.query_value(key, kValueName, &type, nullptr, &size);
  if (status != 0) return registry_failure(registry, result_code_from_win32(status));

  std::vector<std::uint8_t> data(size, 0);
  std::uint32_t read_size = size;
  status = registry.query_value(key, kValueName, nullptr, data.data(), &read_size);
  if (status != 0) return registry_failure(registry, result_code_from_win32(status));
  if (read_size < data.size()) data.resize(read_size);

  // REG_EXPAND_SZ is taken as it stands: expanding it would make the id depend on the
  // environment of whoever asks.
  if (type != kRegSz && type != kRegExpandSz) {
    return registry_failure(registry, kInvalidDataCode);
  }
  auto text = decode_registry_string(data);
  if (!text) return registry_failure(registry, kNoUnicodeMappingCode);
  return std::move(*text);
}

}  // namespace shell::platform
