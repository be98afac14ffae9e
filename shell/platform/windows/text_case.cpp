// Case mapping by the system's invariant locale, so that the result does not depend on
// the user's language settings. LCMapStringEx maps one UTF-16 unit at a time: it has no
// context rules (a final capital sigma becomes the ordinary small sigma).
#include <windows.h>

#include <string>

#include "shell/text.h"

namespace shell {

namespace {

std::wstring to_utf16(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

}  // namespace

std::string lower_case(std::string_view utf8) {
  std::wstring wide = to_utf16(utf8);
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int units =
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), size, nullptr, 0, nullptr, nullptr, 0);
  if (units <= 0) return std::string(utf8);
  std::wstring lower(static_cast<std::size_t>(units), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), size, lower.data(), units, nullptr, nullptr, 0);
  return to_utf8(lower);
}

}  // namespace shell
