// phone_upload/text.cpp lower-cases with ICU, which has no Windows build on this
// machine, so the Windows tests build the same three functions over the system's own
// conversions and invariant case mapping instead. Its case tables run on Linux; here the
// upload path only needs ordinary endings lower-cased.
#include "phone_upload/text.h"
#include "platform/windows/win32.h"

namespace quillmark {

bool is_valid_utf8(std::string_view bytes) {
  if (bytes.empty()) return true;
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0) >
         0;
}

std::string utf8_lossy(std::string_view bytes) {
  return shell::platform::utf8_from_wide(shell::platform::wide_from_utf8(bytes));
}

std::string unicode_lower(std::string_view utf8) {
  const std::wstring wide = shell::platform::wide_from_utf8(utf8);
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int size =
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), length, nullptr, 0, nullptr, nullptr, 0);
  std::wstring lower(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), length, lower.data(), size, nullptr, nullptr, 0);
  }
  return shell::platform::utf8_from_wide(lower);
}

}  // namespace quillmark
