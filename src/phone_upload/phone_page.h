#pragma once
// The one page that phones see: take or pick photos and post them to the page's own address.
#include <string_view>

namespace quillmark {

// The page as stored in the executable (plain UTF-8 HTML).
std::string_view phone_page_html();

}  // namespace quillmark
