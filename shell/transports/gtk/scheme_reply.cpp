/*
 * Turns replies into custom-scheme responses and reads headers and body out of incoming scheme
 * requests. Both finishing functions go through finish_with_response, which sets the status and
 * all headers from one map, so the content type and allow-origin are merged into that map first.
 */
#include "scheme_reply.h"

namespace shell {

namespace {

constexpr std::size_t kBodyReadChunkBytes = 64 * 1024;

void finish_with_response(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size, int status,
                          const std::map<std::string, std::string>& header_values) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  // set_http_headers() drops a content type set before it, so the type travels as a
  // header like every other.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Replace keeps one value per name, so each map entry sets exactly that header.
  for (const auto& [name, value] : header_values) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void finish_scheme_request(WebKitURISchemeRequest* request, const HttpLikeReply& reply,
                           const std::string& allow_origin) {
  // The body is copied into GBytes and the stream holds its own reference to them, so the bytes
  // can be released here and the reply may go once this returns.
  GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  auto headers = reply.headers;
  // An explicit content type and allow-origin override same-named entries from reply.headers.
  if (!reply.content_type.empty()) headers["Content-Type"] = reply.content_type;
  if (!allow_origin.empty()) headers["Access-Control-Allow-Origin"] = allow_origin;
  finish_with_response(request, stream, static_cast<gint64>(reply.body.size()), reply.status, headers);
  g_object_unref(stream);
}

void finish_scheme_request_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, gint64 size,
                                       const char* content_type) {
  // Streamed replies always answer 200 and carry only a content type.
  finish_with_response(request, stream, size, 200, {{"Content-Type", content_type}});
}

RequestHeaders scheme_request_headers(WebKitURISchemeRequest* request) {
  RequestHeaders out;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  // A request without headers gives an empty set.
  if (headers == nullptr) return out;
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        add_request_header(*static_cast<RequestHeaders*>(data), name, value);
      },
      &out);
  return out;
}

std::string scheme_request_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  // The web process hands the body over whole, so reading it here does not wait on
  // the page.
  char chunk[kBodyReadChunkBytes];
  while (true) {
    gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    // Zero marks the end and a negative count an error; either stops the read, keeping what was
    // read so far.
    if (got <= 0) break;
    body.append(chunk, static_cast<std::size_t>(got));
  }
  g_object_unref(stream);
  return body;
}

}  // namespace shell
