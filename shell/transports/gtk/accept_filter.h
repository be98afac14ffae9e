#pragma once
// The filter of a file picker, made from the `accept` text of the page's file input
// ("image/png", ".jpg,.jpeg"). Plain code, apart from the dialog that shows it.
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct AcceptFilter {
  // One file name pattern per ending, matching it in any case of its letters: ".jpg"
  // gives "*.[jJ][pP][gG]", so a camera's "SLIP.JPG" is offered as well.
  std::vector<std::string> patterns;
  std::vector<std::string> mime_types;  // "image/png", "image/*", in lower case
  std::vector<std::string> endings;     // the endings as the patterns match them, in lower case
  bool empty() const { return patterns.empty() && mime_types.empty(); }
};

// Entries are separated by commas and stripped of spaces around them. An entry that is
// neither an ending nor a MIME type, or holds a pattern's special characters, is left
// out, as are repeated ones; an empty filter means any file.
AcceptFilter accept_filter(std::string_view accept);

}  // namespace shell
