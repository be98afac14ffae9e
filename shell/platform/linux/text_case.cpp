// Case mapping by ICU's root locale, so that the result does not depend on the user's
// language settings.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "shell/text.h"

namespace shell {

std::string lower_case(std::string_view utf8) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace shell
