#pragma once
// One shape for the headers of requests and responses (two interfaces of the header).
#include <string>
#include <utility>
#include <vector>

#include "com_object.h"

namespace standin {

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

struct Headers : ComObject {
  HeaderList headers;  // in their order; a name may come more than once
};

// As ICoreWebView2HttpRequestHeaders / ICoreWebView2HttpResponseHeaders, one reference held.
Headers* make_request_headers(HeaderList headers);
Headers* make_response_headers(HeaderList headers);

// "Name: value" lines separated by CR LF, as CreateWebResourceResponse takes them.
HeaderList parse_header_lines(const std::wstring& text);

}  // namespace standin
