#pragma once
// Answering a custom-scheme request from the web view.
#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "shell/serving.h"

namespace shell {

// Finishes `request` with the reply's status, headers and body. `allow_origin`, when
// not empty, goes out as Access-Control-Allow-Origin: a page's fetch() to another
// custom scheme needs it.
void finish_scheme_request(WebKitURISchemeRequest* request, const HttpLikeReply& reply,
                           const std::string& allow_origin);

// Finishes `request` with 200 and `size` bytes of `stream`, which the web view reads as
// the page takes them.
void finish_scheme_request_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size,
                                       const char* content_type);

// The request's headers, names in lower case.
RequestHeaders scheme_request_headers(WebKitURISchemeRequest* request);

// The whole request body (empty when there is none).
std::string scheme_request_body(WebKitURISchemeRequest* request);

}  // namespace shell
