#include "uri_schemes.h"

#include "file_drop.h"
#include "page_origin.h"
#include "scheme_reply.h"
#include "shell/bridge.h"
#include "shell/serving.h"

namespace shell {

namespace {

// The origin of the page that made the request: the address its web view shows.
std::string caller_origin(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  if (view == nullptr) return {};
  const char* uri = webkit_web_view_get_uri(view);
  return uri == nullptr ? std::string() : origin_of(uri);
}

std::string caller_label(const WindowHost& host, WebKitURISchemeRequest* request) {
  const OpenWindow* window = window_of(host, webkit_uri_scheme_request_get_web_view(request));
  return window == nullptr ? std::string() : window->label;
}

std::string method_of(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  return method == nullptr ? "GET" : method;
}

void on_interface_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& host = *static_cast<WindowHost*>(data);
  std::string path = "/" + percent_decode(path_after_authority(webkit_uri_scheme_request_get_uri(request)));
  if (path.starts_with(dropped_files_route)) {
    serve_dropped_files(host, request, path);
    return;
  }
  finish_scheme_request(request, serve_interface_file(host.core.context, path), {});
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& host = *static_cast<WindowHost*>(data);
  std::string path = percent_decode(path_after_authority(webkit_uri_scheme_request_get_uri(request)));
  finish_scheme_request(request, serve_asset(host.core.app, path), caller_origin(request));
}

// A fetch() with a JSON body or extra headers is preflighted. The answer never changes
// while the host runs, so the web view may keep it (WebKit keeps one for at most ten
// minutes) instead of asking again before every call; the origin check does not rest
// on it, the bridge reads the caller's page itself.
constexpr const char* kPreflightCacheSeconds = "600";

HttpLikeReply preflight_reply(const std::map<std::string, std::string>& headers) {
  HttpLikeReply reply{204, {}, {}, {}};
  reply.headers["Access-Control-Allow-Methods"] = "POST, OPTIONS";
  reply.headers["Access-Control-Max-Age"] = kPreflightCacheSeconds;
  // Lets the page (and the window tests) see how long the answer may be kept.
  reply.headers["Access-Control-Expose-Headers"] = "Access-Control-Max-Age";
  auto asked = headers.find("access-control-request-headers");
  reply.headers["Access-Control-Allow-Headers"] = asked == headers.end() ? "Content-Type" : asked->second;
  return reply;
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& host = *static_cast<WindowHost*>(data);
  std::string origin = caller_origin(request);
  auto headers = scheme_request_headers(request);
  std::string method = method_of(request);
  if (method == "OPTIONS") {
    finish_scheme_request(request, preflight_reply(headers), origin);
    return;
  }
  if (method != "POST") {
    finish_scheme_request(request, text_reply(405, "method not allowed"), origin);
    return;
  }

  IpcRequest call = ipc_request_from_http(path_after_authority(webkit_uri_scheme_request_get_uri(request)), headers,
                                          scheme_request_body(request), IpcCaller{origin, caller_label(host, request)});

  // The reply may come later (worker and own commands); the bridge delivers it on the main
  // thread, where the request may be finished.
  g_object_ref(request);
  dispatch_call(host.core.definition, host.core.app, std::move(call), [request, origin](IpcReply reply) {
    finish_scheme_request(request, http_reply_from_ipc(reply), origin);
    g_object_unref(request);
  });
}

}  // namespace

void register_uri_schemes(WindowHost& host) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(host.web_context);
  // Secure: the page is a secure context (crypto.randomUUID) and may fetch the other
  // two without mixed-content blocking. CORS-enabled: module scripts and fetch() work.
  for (const char* scheme : {"quillmark", "ipc", "asset"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(host.web_context, "quillmark", on_interface_request, &host, nullptr);
  webkit_web_context_register_uri_scheme(host.web_context, "ipc", on_ipc_request, &host, nullptr);
  webkit_web_context_register_uri_scheme(host.web_context, "asset", on_asset_request, &host, nullptr);
}

}  // namespace shell
