#pragma once
// What every Windows adapter includes first: the Win32 headers with the definitions that
// keep them small and free of the min/max macros, and the few helpers that turn the
// system's UTF-16 strings and error codes into the UTF-8 texts the rest of the host uses.
#ifndef _WIN32
#error "platform/windows/ is built only for Windows"
#endif

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

// winsock2.h before windows.h, so that the old winsock.h never comes in.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <string>
#include <string_view>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 wide strings are UTF-16");

namespace shell::platform {

// Unpaired surrogates become U+FFFD: the texts are messages and paths for display.
std::string utf8_from_wide(std::wstring_view wide);
// Invalid UTF-8 becomes U+FFFD.
std::wstring wide_from_utf8(std::string_view utf8);

// "<message> (os error N)" for a Win32 error code (GetLastError, WSAGetLastError, a
// registry or adapter-list status).
std::string win32_error_text(DWORD code);
std::string last_win32_error_text();
std::string last_winsock_error_text();

}  // namespace shell::platform
