#pragma once
// Protecting a secret for the current user, so that a file can hold a protected text
// in its place. One implementation per platform (platform/<os>/secret_protection.cpp):
// the Secret Service on Linux, the user's data protection on Windows.
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell {

// Every protected text begins with this, whichever platform made it.
inline constexpr std::string_view kProtectedTextPrefix = "protected:";

inline bool is_protected_text(std::string_view text) { return text.rfind(kProtectedTextPrefix, 0) == 0; }

struct SecretOwner {
  std::string application;  // the application identifier
  std::string label;        // what the user sees in a keyring manager
  std::string store;        // the file that names the protected texts (its full path)
};

// Protects `clear`; gives the text to store in its place. Fails (and keeps nothing in
// the clear) when no protection is available.
Result<std::string> protect_secret(const SecretOwner& owner, std::string_view clear);

// The clear secret behind a text that protect_secret gave.
Result<std::string> unprotect_secret(const SecretOwner& owner, std::string_view protected_text);

// The protected text will not be read again: frees what holds the secret, where the
// platform keeps it outside the text. Best effort; nothing to do on some platforms.
void release_secret(const SecretOwner& owner, std::string_view protected_text);

// Frees whatever the platform keeps for `owner.store` outside the texts, except what
// the texts in `kept` stand for: a save cut short, or a file replaced behind the
// application's back, leaves secrets that no file names. `legacy_labels` name, by their
// label, secrets kept before they carried their store. Best effort; nothing to do on
// some platforms.
void release_secrets_except(const SecretOwner& owner, const std::vector<std::string>& kept,
                            const std::vector<std::string>& legacy_labels);

}  // namespace shell
