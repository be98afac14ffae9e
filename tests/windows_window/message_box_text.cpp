// Prints the text of a message box, found by the start of its caption, to standard
// output in UTF-8: the box's text is drawn into the window, so X11 tools see only its
// caption (which they read whole). Only the start is asked for, in ASCII, since Wine
// takes the command line in the Unix locale's character set.
//   message_box_text.exe "<start of the caption>" [seconds to wait, default 30]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The static control that holds a message box's text.
constexpr int message_text_id = 0xFFFF;

std::wstring wide(const char* text) {
  int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
  out.resize(out.empty() ? 0 : out.size() - 1);
  return out;
}

std::string utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

struct Search {
  std::wstring caption_start;
  HWND found = nullptr;
};

BOOL CALLBACK match_box(HWND window, LPARAM search_address) {
  auto* search = reinterpret_cast<Search*>(search_address);
  wchar_t type[64] = {};
  wchar_t caption[512] = {};
  GetClassNameW(window, type, 64);
  GetWindowTextW(window, caption, 512);
  if (std::wstring(type) != L"#32770" || std::wstring(caption).rfind(search->caption_start, 0) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: message_box_text.exe <start of the caption> [seconds]\n");
    return 2;
  }
  Search search{wide(argv[1])};
  int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
  for (int waited = 0; waited < seconds * 10; ++waited) {
    EnumWindows(match_box, reinterpret_cast<LPARAM>(&search));
    if (HWND box = search.found; box != nullptr) {
      wchar_t text[4096] = {};
      GetDlgItemTextW(box, message_text_id, text, 4096);
      std::fputs(utf8(text).c_str(), stdout);
      std::fflush(stdout);
      return 0;
    }
    Sleep(100);
  }
  std::fprintf(stderr, "no message box with that caption\n");
  return 1;
}
