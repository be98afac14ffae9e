#pragma once
// The Windows calls behind the machine GUID, as a seam: the system's own on Windows,
// a fake in tests. Fixed-width integers stand in for the Win32 types so that this
// header, and the code that drives it, compile on every platform.
#include <cstdint>
#include <optional>
#include <string>

namespace shell::platform {

using RegistryKey = void*;
// An LSTATUS: 0 on success, otherwise a Win32 error code.
using RegistryStatus = std::int32_t;

// Value types as the registry stores them.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kRegQword = 11;

inline constexpr RegistryStatus kErrorMoreData = 234;

struct Wow64Answer {
  bool ok = false;
  bool is_wow64 = false;
  // GetLastError's code when the question itself failed.
  std::uint32_t last_error = 0;
};

class RegistryApi {
 public:
  virtual ~RegistryApi() = default;

  // IsWow64Process on GetCurrentProcess().
  virtual Wow64Answer query_wow64() = 0;
  // RegOpenKeyExW under HKEY_LOCAL_MACHINE, options 0, KEY_READ, the process's own view.
  // `path` is NUL-terminated.
  virtual RegistryStatus open_local_machine_key(const char16_t* path, RegistryKey& key) = 0;
  // RegQueryValueExW. `name` is NUL-terminated; `type` and `data` may be null, and a null
  // `data` asks only for the type and the size in bytes.
  virtual RegistryStatus query_value(RegistryKey key, const char16_t* name, std::uint32_t* type, std::uint8_t* data,
                                     std::uint32_t* size) = 0;
  virtual void close_key(RegistryKey key) = 0;
  // FormatMessageW from the system's message table, inserts ignored; nullopt when the
  // system has no message for the code.
  virtual std::optional<std::u16string> system_message(std::uint32_t code) = 0;
};

// The real registry; exists only in Windows builds.
RegistryApi& system_registry();

}  // namespace shell::platform
