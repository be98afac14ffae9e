/*
 * Converts between the system's UTF-16 and UTF-8 and builds error texts from system codes. Each
 * conversion measures first and converts second, and every error helper ends in win32_error_text,
 * which looks up the system's message.
 */
#include "platform/windows/win32.h"

#include <cstdint>

#include "shell/sys_error.h"

namespace shell::platform {

std::string utf8_from_wide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  // A failed measure gives an empty string, not an error.
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), size, nullptr, nullptr);
  return text;
}

std::wstring wide_from_utf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = static_cast<int>(utf8.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), size);
  return wide;
}

std::string win32_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When FormatMessageW finds no message the buffer stays null, the view is empty, and the text
  // becomes "unknown error".
  std::wstring_view message(buffer != nullptr ? buffer : L"", buffer != nullptr ? length : 0);
  // The system's messages end in a line break.
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.remove_suffix(1);
  }
  // Example: the message "Access is denied.\r\n" for code 5 gives "Access is denied. (os error
  // 5)".
  std::string text = message.empty() ? std::string("unknown error") : utf8_from_wide(message);
  if (buffer != nullptr) LocalFree(buffer);
  // Signed, as the system's own numbering reads: HRESULT-style codes come out negative.
  return text + " (os error " + std::to_string(static_cast<std::int32_t>(code)) + ")";
}

// Must run before any call that can reset the thread's last error.
std::string last_win32_error_text() { return win32_error_text(GetLastError()); }

std::string last_winsock_error_text() { return win32_error_text(static_cast<DWORD>(WSAGetLastError())); }

}  // namespace shell::platform

namespace shell {

// The int is reinterpreted as a DWORD, so a negative code keeps its bits and prints negative
// again: -1 becomes 0xFFFFFFFF and then -1.
std::string system_error_text(int code) { return platform::win32_error_text(static_cast<DWORD>(code)); }

}  // namespace shell
