/*
 * Stands in for the system registry behind RegistryApi, so the machine GUID reader can run without
 * Windows. Tests set the public fields first: the WOW64 answer, the open status, the status of
 * each of the two queries, the value type and bytes, and the messages. They read the logs of paths
 * opened, names queried and keys closed afterwards. The only key handed out is the address of
 * key_, and queries counts the calls made since the last open.
 */
#pragma once
// An in-memory registry that answers like the system's: a size query without a buffer,
// ERROR_MORE_DATA for a short buffer, and a log of every key opened and closed.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/windows/registry.h"

namespace quillmark::testing {

// Win32 status numbers. In the error texts they appear as 0x80070002 and 0x80070005.
inline constexpr shell::platform::RegistryStatus kErrorFileNotFound = 2;
inline constexpr shell::platform::RegistryStatus kErrorAccessDenied = 5;

// Low byte first with no terminator added: u"ab" gives 61 00 62 00.
inline std::vector<std::uint8_t> utf16_bytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

class FakeRegistry final : public shell::platform::RegistryApi {
 public:
  shell::platform::Wow64Answer wow64{true, false, 0};
  shell::platform::RegistryStatus open_status = 0;
  // Statuses of the first and of the second query call.
  shell::platform::RegistryStatus size_query_status = 0;
  shell::platform::RegistryStatus data_query_status = 0;
  std::uint32_t type = shell::platform::kRegSz;
  std::vector<std::uint8_t> data;
  std::map<std::uint32_t, std::u16string> messages;

  std::vector<std::u16string> opened_paths;
  std::vector<std::u16string> queried_names;
  std::vector<shell::platform::RegistryKey> closed_keys;
  int queries = 0;

  shell::platform::RegistryKey handle() { return &key_; }

  shell::platform::Wow64Answer query_wow64() override { return wow64; }

  shell::platform::RegistryStatus open_local_machine_key(const char16_t* path,
                                                         shell::platform::RegistryKey& key) override {
    opened_paths.emplace_back(path);
    // Reset on every open, so the next query is again treated as the size query.
    queries = 0;
    if (open_status != 0) return open_status;
    key = handle();
    return 0;
  }

  shell::platform::RegistryStatus query_value(shell::platform::RegistryKey key, const char16_t* name,
                                              std::uint32_t* value_type, std::uint8_t* buffer,
                                              std::uint32_t* size) override {
    queried_names.emplace_back(name);
    // Counted before any check, so even a rejected first call uses up the size-query slot.
    const bool first = queries++ == 0;
    if (key != handle()) return 6;  // ERROR_INVALID_HANDLE
    if (first && size_query_status != 0) return size_query_status;
    if (!first && data_query_status != 0) return data_query_status;
    if (value_type) *value_type = type;
    if (!size) return 0;
    const auto needed = static_cast<std::uint32_t>(data.size());
    // With no buffer, only the needed count goes back. A buffer that is too short, say 4 bytes for
    // 8, gets ERROR_MORE_DATA and the needed size.
    if (buffer) {
      if (*size < needed) {
        *size = needed;
        return shell::platform::kErrorMoreData;
      }
      if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
    }
    *size = needed;
    return 0;
  }

  void close_key(shell::platform::RegistryKey key) override { closed_keys.push_back(key); }

  // A code missing from messages gives nullopt, which leaves the caller with only the bare code.
  std::optional<std::u16string> system_message(std::uint32_t code) override {
    const auto found = messages.find(code);
    if (found == messages.end()) return std::nullopt;
    return found->second;
  }

 private:
  int key_ = 0;
};

}  // namespace quillmark::testing
