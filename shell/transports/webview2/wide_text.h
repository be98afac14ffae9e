#pragma once
// UTF-8 (the shell's texts) to and from UTF-16 (the Windows and WebView2 calls).
#include <string>
#include <string_view>

namespace shell {

std::wstring to_wide(std::string_view text);
std::string to_utf8(std::wstring_view text);
// A text that WebView2 allocated with CoTaskMemAlloc, freed here.
std::string take_co_text(wchar_t* text);

}  // namespace shell
