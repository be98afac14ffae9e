/*
 * Wires the upload route onto the HTTP server and runs it. A pre-routing handler answers every
 * request except a POST to /u/{token} whose token is valid UTF-8. The POST handler passes the body
 * to receive_phone_upload through a reader that uses the server's sized-body read when it gives an
 * answer. Any reply given without reading a request body asks for the connection to close, since
 * the unread bytes would otherwise start the next request. The server task binds a listener,
 * records its port in the shared session, then installs the routes and serves.
 */
#include "phone_upload/upload_server.h"

#include "phone_upload/http_connection.h"
#include "phone_upload/phone_page.h"
#include "phone_upload/text.h"
#include "phone_upload/upload_log.h"

namespace quillmark {

namespace {

// The methods named in the Allow header of a 405 reply; the same text is handed to the server when
// it is built.
constexpr const char* ALLOWED_METHODS = "GET,HEAD,POST";

// A request has a body to skip when Content-Length is above zero or any Transfer-Encoding header
// is present; a missing Content-Length reads as zero.
bool carries_body(const httplib::Request& request) {
  return request.get_header_value<std::uint64_t>("Content-Length") > 0 || request.has_header("Transfer-Encoding");
}

// An empty reply body sets no content, so no Content-Type goes out either; a close request also
// tells the server to drop the connection after this reply.
void apply(const HttpReply& reply, httplib::Response& response) {
  response.status = reply.status;
  if (!reply.body.empty()) response.set_content(reply.body, reply.content_type.c_str());
  if (reply.close_connection) {
    response.set_header("Connection", "close");
    UploadHttpServer::close_after_reply();
  }
}

// A reply given without reading the request's body: the connection cannot go on.
void apply_unread(HttpReply reply, const httplib::Request& request, httplib::Response& response) {
  // Keeps a close the reply already asked for, and adds one whenever the request carries a body
  // that was never read.
  reply.close_connection = reply.close_connection || carries_body(request);
  apply(reply, response);
}

}  // namespace

// Example: "/u/abc" yields "abc", while "/u/", "/u/a/b" and "/x/abc" yield nothing. The view
// points into `path`, so it lives only as long as that string.
std::optional<std::string_view> upload_path_token(std::string_view path) {
  constexpr std::string_view prefix = "/u/";
  if (!path.starts_with(prefix)) return std::nullopt;
  const std::string_view token = path.substr(prefix.size());
  if (token.empty() || token.find('/') != std::string_view::npos) return std::nullopt;
  return token;
}

HttpReply serve_phone_page(PhoneUploadState& state, std::string_view token) {
  // A wrong or absent session token gets a bare 404 with no body, the same answer as an unknown
  // path.
  if (!token_matches(state, token)) return {404, "", "", false};
  return {200, "text/html; charset=utf-8", std::string(phone_page_html()), false};
}

void install_upload_routes(UploadHttpServer& server, std::shared_ptr<PhoneUploadState> state) {
  // Runs before routing for every request, so the checks fall in this order: path shape (404),
  // method (405 with Allow), then token text (400).
  server.set_pre_routing_handler([state](const httplib::Request& request, httplib::Response& response) {
    using Handled = httplib::Server::HandlerResponse;
    const auto token = upload_path_token(request.path);
    if (!token) {
      apply_unread({404, "", "", false}, request, response);
      return Handled::Handled;
    }
    const std::string& method = request.method;
    if (method != "GET" && method != "HEAD" && method != "POST") {
      response.set_header("Allow", ALLOWED_METHODS);
      apply_unread({405, "", "", false}, request, response);
      return Handled::Handled;
    }
    // The token must be valid UTF-8 before it is compared, as receive_phone_upload expects.
    if (!is_valid_utf8(*token)) {
      apply_unread({400, "text/plain; charset=utf-8", "Invalid URL: the token segment is not valid UTF-8", false},
                   request, response);
      return Handled::Handled;
    }
    // Unhandled lets the server route the POST to the content-reader handler below, with its body
    // still unread.
    if (method == "POST") return Handled::Unhandled;  // the body reader below takes it
    apply_unread(serve_phone_page(*state, *token), request, response);
    return Handled::Handled;
  });

  // Matches every path, but only POSTs with a token get past the pre-routing handler, so value_or
  // only satisfies the type.
  server.Post(R"([\s\S]*)", [state](const httplib::Request& request, httplib::Response& response,
                                    const httplib::ContentReader& content_reader) {
    const auto token = upload_path_token(request.path).value_or(std::string_view());
    const auto read_body = [&](const std::function<bool(const char*, std::size_t)>& receive) {
      // The server's own sized-body read is used when it gives an answer; otherwise the library's
      // content reader streams the body.
      if (const auto read = UploadHttpServer::read_sized_body(request, receive)) return *read;
      return content_reader(receive);
    };
    apply(receive_phone_upload(*state, token, UploadHttpServer::request_content_type(), read_body), response);
  });

  // An exception escaping a handler becomes a 500 in the same JSON detail form as the other error
  // replies.
  server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
    response.status = 500;
    response.set_content(error_reply(500, "內部錯誤").body, "application/json");
  });
}

void phone_upload_server(std::shared_ptr<PhoneUploadState> state) {
  phone_upload_server_with_limits(std::move(state), UploadServerLimits{});
}

void phone_upload_server_with_limits(std::shared_ptr<PhoneUploadState> state, const UploadServerLimits& limits) {
  const auto logger = phone_upload_logger();
  // Port 0 asks the system for a free port on every IPv4 interface.
  const auto listener = shell::net::listen_tcp_ipv4("0.0.0.0", 0, LISTEN_BACKLOG);
  if (!listener) {
    logger->warn("phone upload listener failed to bind: {}", listener.error());
    return;
  }
  if (const auto local = shell::net::local_endpoint(*listener)) {
    // The port is stored only when lock() yields the session; the log line is written either way.
    if (auto session = state->lock()) session->port = local->port;
    logger->info("phone upload LAN server on port {}", local->port);
  }
  UploadHttpServer server(
      limits, [](std::string_view path) { return upload_path_token(path).has_value(); }, ALLOWED_METHODS);
  install_upload_routes(server, state);
  server.serve(*listener);
}

}  // namespace quillmark
