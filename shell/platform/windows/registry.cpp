// The registry adapter: each member is one Win32 call and nothing more. What the answers
// mean (accepted types, decoding, error texts) is decided by the caller.
#include "platform/windows/registry.h"

#include "platform/windows/win32.h"

namespace shell::platform {

namespace {

// Keeps no members, so the single instance that system_registry hands out can serve every caller;
// each override only converts the fixed-width types of RegistryApi to their Win32 counterparts and
// back.
class Win32Registry final : public RegistryApi {
 public:
  Wow64Answer query_wow64() override {
    BOOL is_wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &is_wow64)) {
      // ok false tells the caller that the question itself failed; the code is read at once,
      // before another call can overwrite the thread's last error.
      return Wow64Answer{false, false, static_cast<std::uint32_t>(GetLastError())};
    }
    return Wow64Answer{true, is_wow64 != FALSE, 0};
  }

  RegistryStatus open_local_machine_key(const char16_t* path, RegistryKey& key) override {
    HKEY opened = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(path), 0, KEY_READ, &opened);
    // The key is assigned on either outcome, so the returned status, not the key, decides whether
    // it may be used or closed.
    key = opened;
    return static_cast<RegistryStatus>(status);
  }

  RegistryStatus query_value(RegistryKey key, const char16_t* name, std::uint32_t* type, std::uint8_t* data,
                             std::uint32_t* size) override {
    DWORD value_type = 0;
    // A null size sends a null length pointer too, which the system accepts only together with
    // null data.
    DWORD value_size = size ? static_cast<DWORD>(*size) : 0;
    const LSTATUS status = RegQueryValueExW(static_cast<HKEY>(key), reinterpret_cast<LPCWSTR>(name), nullptr,
                                            &value_type, reinterpret_cast<LPBYTE>(data), size ? &value_size : nullptr);
    if (type) *type = static_cast<std::uint32_t>(value_type);
    // With null data or kErrorMoreData this is the size the value needs, so a caller can size a
    // buffer and query again.
    if (size) *size = static_cast<std::uint32_t>(value_size);
    return static_cast<RegistryStatus>(status);
  }

  void close_key(RegistryKey key) override { RegCloseKey(static_cast<HKEY>(key)); }

  std::optional<std::u16string> system_message(std::uint32_t code) override {
    LPWSTR buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
      if (buffer) LocalFree(buffer);
      return std::nullopt;
    }
    std::u16string message(reinterpret_cast<const char16_t*>(buffer), length);
    LocalFree(buffer);
    return message;
  }
};

}  // namespace

RegistryApi& system_registry() {
  // Stateless: every call goes to the system afresh.
  static Win32Registry registry;
  return registry;
}

}  // namespace shell::platform
