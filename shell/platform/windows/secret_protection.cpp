// Secrets protected for the current Windows user by the system's data protection. The
// protected bytes travel inside the text itself ("protected:dpapi:<base64>"), so there
// is nothing to release.
#include "shell/secret_protection.h"

#include <string>
#include <vector>

#include "platform/windows/win32.h"

// wincrypt.h and dpapi.h build on windows.h's types.
// clang-format off
#include <wincrypt.h>
#include <dpapi.h>
// clang-format on

namespace shell {

namespace {

// Every protected text starts with this marker; unprotect_secret refuses text without it before
// decoding anything.
constexpr std::string_view kDpapiPrefix = "protected:dpapi:";
// NOCRLF keeps the base64 on one line, so the protected text holds no line breaks.
constexpr DWORD kBase64 = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;

// Reads the thread's last error, so it must be called straight after the failing Win32 call.
Failure failed(std::string_view what) { return fail(std::string(what) + ": " + platform::last_win32_error_text()); }

Result<std::string> to_base64(const BYTE* data, DWORD size) {
  DWORD length = 0;
  // The first call only measures, and its length counts the terminating NUL; the second writes the
  // text and sets length to the characters without it, which the resize keeps.
  if (!CryptBinaryToStringA(data, size, kBase64, nullptr, &length)) return failed("base64 failed");
  std::string text(length, '\0');
  if (!CryptBinaryToStringA(data, size, kBase64, text.data(), &length)) return failed("base64 failed");
  text.resize(length);
  return text;
}

Result<std::vector<BYTE>> from_base64(std::string_view text) {
  DWORD size = 0;
  const auto length = static_cast<DWORD>(text.size());
  if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr)) {
    return fail("the protected value is damaged");
  }
  std::vector<BYTE> bytes(size);
  if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, bytes.data(), &size, nullptr, nullptr)) {
    return fail("the protected value is damaged");
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace

Result<std::string> protect_secret(const SecretOwner&, std::string_view clear) {
  // DATA_BLOB holds a non-const pointer, hence the const_cast; CRYPTPROTECT_UI_FORBIDDEN makes the
  // call fail rather than show a prompt.
  DATA_BLOB in{static_cast<DWORD>(clear.size()), reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return failed("the data protection cannot protect the secret");
  }
  auto text = to_base64(out.pbData, out.cbData);
  // The system allocated out.pbData; it is freed before the base64 result is checked, so both
  // paths release it.
  LocalFree(out.pbData);
  if (!text) return text.failure();
  return std::string(kDpapiPrefix) + *text;
}

Result<std::string> unprotect_secret(const SecretOwner&, std::string_view protected_text) {
  // rfind at position 0 is a starts-with test.
  if (protected_text.rfind(kDpapiPrefix, 0) != 0) return fail("the value was not protected for this Windows user");
  auto bytes = from_base64(protected_text.substr(kDpapiPrefix.size()));
  if (!bytes) return bytes.failure();
  DATA_BLOB in{static_cast<DWORD>(bytes->size()), bytes->data()};
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return failed("the data protection cannot recover the secret");
  }
  std::string clear(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // The clear bytes are wiped before the system's buffer goes back to the heap.
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return clear;
}

void release_secret(const SecretOwner&, std::string_view) {}

// The protected value lives in the text itself: nothing is kept elsewhere to free.
void release_secrets_except(const SecretOwner&, const std::vector<std::string>&, const std::vector<std::string>&) {}

}  // namespace shell
