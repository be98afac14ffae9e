/*
 * Converts between UTF-8 text and filesystem paths. Where path characters are single bytes, the
 * UTF-8 is used as it stands; where they are wide, the text goes through code points and UTF-16.
 */
#include "shell/path_text.h"

#include "shell/text.h"

namespace shell {

namespace {

namespace fs = std::filesystem;

// Templates over the path's own character type, so that only the branch of this system's
// kind of path is instantiated.
template <class Char>
std::basic_string<Char> native_from_utf8(std::string_view utf8, const std::u32string& code_points) {
  if constexpr (sizeof(Char) == 1) {
    return std::basic_string<Char>(utf8);
  } else {
    const std::u16string units = encode_utf16(code_points);
    return std::basic_string<Char>(units.begin(), units.end());
  }
}

template <class Char>
std::string utf8_from_native(const std::basic_string<Char>& native) {
  if constexpr (sizeof(Char) == 1) {
    return std::string(native);
  } else {
    const std::u16string units(native.begin(), native.end());
    // Unpaired surrogates in a wide path become U+FFFD, so the text is valid UTF-8 but may not
    // convert back to the same path.
    return encode_utf8(decode_utf16_replacing(units));
  }
}

}  // namespace

Result<fs::path> path_from_utf8(std::string_view utf8) {
  const auto code_points = decode_utf8(utf8);
  // Checked even where paths hold bytes directly, so ill-formed UTF-8 never becomes a path.
  if (!code_points) return fail("the path is not UTF-8 text");
  return fs::path(native_from_utf8<fs::path::value_type>(utf8, *code_points));
}

std::string utf8_from_path(const fs::path& path) { return utf8_from_native(path.native()); }

std::string generic_utf8_from_path(const fs::path& path) {
  // The generic form separates components with '/', which is what path patterns are written in.
  return utf8_from_native(path.generic_string<fs::path::value_type>());
}

}  // namespace shell
