/*
 * Turns Win32 error codes and HRESULTs into the system's message text, followed by the numeric
 * code in parentheses.
 */
#include "hresult_text.h"

#include <cstdio>

#include "wide_text.h"

namespace shell {

namespace {

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // FormatMessageW returns zero when it has no message, which gives a fixed fallback text; the
  // buffer it allocated is freed either way.
  std::string text = length == 0 ? std::string("unknown error") : to_utf8(std::wstring_view(buffer, length));
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  // Trailing spaces and periods were dropped, so the appended code follows the sentence directly.
  return text;
}

}  // namespace

std::string win32_error_text(DWORD code) { return system_message(code) + " (os error " + std::to_string(code) + ")"; }

std::string hresult_text(HRESULT result) {
  // A Win32 error wrapped in an HRESULT keeps its plain code in the low 16 bits and is reported as
  // an os error.
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return win32_error_text(HRESULT_CODE(result));
  char hex[16];
  // The HRESULT is printed as 0x and eight upper-case hexadecimal digits.
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(result));
  return system_message(static_cast<DWORD>(result)) + " (HRESULT " + hex + ")";
}

}  // namespace shell
