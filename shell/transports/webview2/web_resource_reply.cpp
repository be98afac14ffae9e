/*
 * Turns a WebView2 web resource request into plain strings (address, method, headers, body) and
 * builds the WebView2 response for an HttpLikeReply. The readers return an empty or default value
 * when a WebView2 call fails, so a handler always has something to work on. make_response joins
 * the content type and headers into one CRLF-separated block and wraps the body in a memory
 * stream.
 */
#include "web_resource_reply.h"

#include <shlwapi.h>

#include "com_handler.h"
#include "wide_text.h"

namespace shell {

namespace {

// Any status not listed, such as 500 or 302, gets "Internal Server Error" as its phrase, while the
// number itself is sent as given.
const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    default:
      return "Internal Server Error";
  }
}

}  // namespace

std::string request_uri(ICoreWebView2WebResourceRequest* request) {
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return {};
  return take_co_text(uri);
}

std::string request_method(ICoreWebView2WebResourceRequest* request) {
  LPWSTR method = nullptr;
  // A failed read and an empty method both count as GET.
  if (FAILED(request->get_Method(&method))) return "GET";
  std::string text = take_co_text(method);
  return text.empty() ? "GET" : text;
}

RequestHeaders request_headers(ICoreWebView2WebResourceRequest* request) {
  RequestHeaders out;
  ComRef<ICoreWebView2HttpRequestHeaders> headers;
  if (FAILED(request->get_Headers(headers.put())) || !headers) return out;
  ComRef<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (FAILED(headers->GetIterator(iterator.put())) || !iterator) return out;
  BOOL has_current = FALSE;
  // A header whose read fails is skipped without ending the loop. The loop stops when a call fails
  // or when there is no current or next header.
  while (SUCCEEDED(iterator->get_HasCurrentHeader(&has_current)) && has_current) {
    LPWSTR name = nullptr;
    LPWSTR value = nullptr;
    if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value))) {
      add_request_header(out, take_co_text(name), take_co_text(value));
    }
    BOOL has_next = FALSE;
    if (FAILED(iterator->MoveNext(&has_next)) || !has_next) break;
  }
  return out;
}

std::string request_body(ICoreWebView2WebResourceRequest* request) {
  std::string body;
  ComRef<IStream> content;
  if (FAILED(request->get_Content(content.put())) || !content) return body;
  // Reads at most 64 KiB at a time into this stack buffer.
  char chunk[64 * 1024];
  while (true) {
    ULONG got = 0;
    HRESULT read = content->Read(chunk, sizeof chunk, &got);
    if (got > 0) body.append(chunk, got);
    // S_FALSE means the stream returned fewer bytes than asked and is at its end. The bytes it did
    // return were already appended.
    if (FAILED(read) || read == S_FALSE || got == 0) break;
  }
  return body;
}

ICoreWebView2WebResourceResponse* make_response(ICoreWebView2Environment* environment, const HttpLikeReply& reply) {
  std::string headers;
  if (!reply.content_type.empty()) headers += "Content-Type: " + reply.content_type + "\r\n";
  for (const auto& [name, value] : reply.headers) headers += name + ": " + value + "\r\n";
  // Drops the last header's trailing CRLF, so "Content-Type: text/html\r\n" becomes "Content-Type:
  // text/html".
  if (!headers.empty()) headers.resize(headers.size() - 2);
  ComRef<IStream> content(SHCreateMemStream(reply.body.data(), static_cast<UINT>(reply.body.size())));
  ICoreWebView2WebResourceResponse* response = nullptr;
  HRESULT made = environment->CreateWebResourceResponse(
      content.get(), reply.status, to_wide(reason_phrase(reply.status)).c_str(), to_wide(headers).c_str(), &response);
  // On failure nullptr is returned; on success the caller holds the reference WebView2 handed out.
  return SUCCEEDED(made) ? response : nullptr;
}

}  // namespace shell
