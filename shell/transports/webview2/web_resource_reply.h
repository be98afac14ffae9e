#pragma once
// Reading a WebView2 web resource request and answering it with an HttpLikeReply.
#include <map>
#include <string>

#include "WebView2.h"
#include "shell/serving.h"

namespace shell {

std::string request_uri(ICoreWebView2WebResourceRequest* request);
std::string request_method(ICoreWebView2WebResourceRequest* request);
// The request's headers as a bridge call keeps them.
RequestHeaders request_headers(ICoreWebView2WebResourceRequest* request);
// The whole request body (empty when there is none).
std::string request_body(ICoreWebView2WebResourceRequest* request);

// The reply as a WebView2 response; nullptr when WebView2 cannot make one.
ICoreWebView2WebResourceResponse* make_response(ICoreWebView2Environment* environment, const HttpLikeReply& reply);

}  // namespace shell
