// Text between the header's UTF-16 strings, the control protocol's UTF-8 JSON and
// base64 bodies.
#include <objbase.h>

#include "standin.h"

namespace standin {

LPWSTR co_text(const std::wstring& text) {
  // The copy includes the terminator; the caller frees it with CoTaskMemFree, and it is null when
  // the allocation fails.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return copy;
}

std::wstring wide(const std::string& utf8_text) {
  if (utf8_text.empty()) return {};
  // The first call measures and the second fills; the explicit input length keeps a terminator out
  // of the result.
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), static_cast<int>(utf8_text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), static_cast<int>(utf8_text.size()), out.data(), length);
  return out;
}

std::string utf8(const wchar_t* text) {
  // Null and empty input both give an empty string.
  if (text == nullptr || *text == L'\0') return {};
  // With -1 the length counts the terminator, which the resize afterwards drops.
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  out.resize(static_cast<size_t>(length) - 1);
  return out;
}

namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64_encode(const std::string& bytes) {
  std::string out;
  // The reserve is four characters per started group of three bytes; for example, 4 bytes reserve
  // 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t chunk = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) chunk |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) chunk |= static_cast<uint8_t>(bytes[i + 2]);
    out += alphabet[(chunk >> 18) & 63];
    out += alphabet[(chunk >> 12) & 63];
    // One leftover byte ends with two '=' and two leftover bytes with one.
    out += i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
  }
  return out;
}

std::string base64_decode(const std::string& text) {
  std::string out;
  uint32_t chunk = 0;
  int bits = 0;
  for (char c : text) {
    const char* found = std::strchr(alphabet, c);
    // strchr matches the terminator when c is '\0', so that case is excluded explicitly; '=' and
    // any other character outside the alphabet are skipped.
    if (c == '\0' || found == nullptr) continue;  // padding, line breaks
    chunk = (chunk << 6) | static_cast<uint32_t>(found - alphabet);
    bits += 6;
    // A byte is emitted whenever eight bits have gathered, and fewer than eight left at the end
    // are dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((chunk >> bits) & 0xff);
    }
  }
  return out;
}

std::string read_stream(IStream* stream) {
  std::string bytes;
  if (stream == nullptr) return bytes;
  char chunk[64 * 1024];
  while (true) {
    ULONG got = 0;
    HRESULT read = IStream_Read(stream, chunk, sizeof chunk, &got);
    bytes.append(chunk, got);
    // Reading stops on failure, on S_FALSE or when nothing came back; bytes read before a failure
    // are kept.
    if (FAILED(read) || read == S_FALSE || got == 0) break;
  }
  return bytes;
}

}  // namespace standin
