#pragma once
// Texts of Windows errors in the shell's form, "<message> (os error N)".
#include <windows.h>

#include <string>

namespace shell {

std::string win32_error_text(DWORD code);
// A Win32 error wrapped in an HRESULT reads as that error; any other HRESULT as its
// message and its hexadecimal value.
std::string hresult_text(HRESULT result);

}  // namespace shell
