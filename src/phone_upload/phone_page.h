#pragma once
// The one page that phones see: take or pick photos and post them to the page's own address.
#include <string_view>

namespace quillmark {

extern const std::string_view PHONE_PAGE_HTML;

}  // namespace quillmark
