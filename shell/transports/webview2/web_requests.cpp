/*
 * Answers every request for the interface origin from inside the program. Paths under ipc/ become
 * bridge calls, answered later through a deferral. Paths under asset/ are served as assets, the
 * failure page has its own reply, and any other path is served as an interface file. Requests for
 * other origins get no answer here.
 */
#include "web_requests.h"

#include "com_handler.h"
#include "page_address.h"
#include "process_failure.h"
#include "shell/bridge.h"
#include "shell/serving.h"
#include "web_resource_reply.h"
#include "wide_text.h"

namespace shell {

namespace {

constexpr std::string_view ipc_prefix = "ipc/";
constexpr std::string_view asset_prefix = "asset/";

// The origin of the page that made the request: the Origin the page's fetch carries,
// otherwise the address its web view shows.
std::string caller_origin(ICoreWebView2* web_view, const RequestHeaders& headers) {
  // Header keys are looked up in lower case. An empty Origin, or "null" from a page with an opaque
  // origin, falls back to the web view's shown address.
  auto sent = headers.find("origin");
  if (sent != headers.end() && !sent->second.empty() && sent->second != "null") return sent->second;
  LPWSTR source = nullptr;
  // When the address cannot be read either, the origin is empty.
  if (FAILED(web_view->get_Source(&source))) return {};
  return origin_of(take_co_text(source));
}

void answer(WindowHost& host, ICoreWebView2WebResourceRequestedEventArgs* args, const HttpLikeReply& reply) {
  // A response that cannot be made leaves the request without an answer from here.
  ComRef<ICoreWebView2WebResourceResponse> response(make_response(host.environment.get(), reply));
  if (response) args->put_Response(response.get());
}

void serve_bridge_call(WindowHost& host, const std::string& label, ICoreWebView2* web_view,
                       ICoreWebView2WebResourceRequest* request, ICoreWebView2WebResourceRequestedEventArgs* args,
                       std::string_view encoded_command) {
  // Bridge calls accept POST only; any other method gets 405 without reaching the bridge.
  if (request_method(request) != "POST") {
    answer(host, args, text_reply(405, "method not allowed"));
    return;
  }
  auto headers = request_headers(request);
  // The caller's origin and the window label travel with the call in its IpcCaller.
  IpcRequest call = ipc_request_from_http(encoded_command, headers, request_body(request),
                                          IpcCaller{caller_origin(web_view, headers), label});

  // The reply may come later (worker and own commands); the bridge delivers it on the main
  // thread, where the deferral is completed.
  ICoreWebView2Deferral* deferral = nullptr;
  // Without a deferral the reply could not be attached later, so the request is answered with 500
  // at once.
  if (FAILED(args->GetDeferral(&deferral)) || deferral == nullptr) {
    answer(host, args, text_reply(500, "cannot defer the reply"));
    return;
  }
  // args and the deferral must outlive the handler until the reply comes; the callback releases
  // both after Complete.
  args->AddRef();
  // host is captured by reference and must outlive every pending call.
  dispatch_call(host.core.definition, host.core.app, std::move(call), [&host, args, deferral](IpcReply reply) {
    answer(host, args, http_reply_from_ipc(reply));
    deferral->Complete();
    deferral->Release();
    args->Release();
  });
}

HRESULT on_web_resource_requested(WindowHost& host, const std::string& label, ICoreWebView2* web_view,
                                  ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  std::string uri = request_uri(request.get());
  if (origin_of(uri) != interface_origin) return S_OK;  // not ours: the web view goes on by itself
  std::string path = path_after_authority(uri);
  std::string_view rest = path;
  if (rest.substr(0, ipc_prefix.size()) == ipc_prefix) {
    serve_bridge_call(host, label, web_view, request.get(), args, rest.substr(ipc_prefix.size()));
  } else if (rest.substr(0, asset_prefix.size()) == asset_prefix) {
    // Asset names are percent-decoded before the lookup; bridge commands are passed on undecoded.
    answer(host, args, serve_asset(host.core.app, percent_decode(rest.substr(asset_prefix.size()))));
  } else if (is_failure_page_path(rest)) {
    answer(host, args, failure_page_reply(host, label));
  } else {
    // Any other path, the empty root included, gets its leading slash back and is served as an
    // interface file.
    answer(host, args, serve_interface_file(host.core.context, "/" + percent_decode(rest)));
  }
  return S_OK;
}

}  // namespace

void serve_web_requests(WindowHost& host, const std::string& label, ICoreWebView2* web_view) {
  std::wstring filter = to_wide(std::string(interface_origin) + "/*");
  // Without this filter the handler would not be called for these addresses;
  // COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL covers documents, scripts, fetches and every other kind.
  web_view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  auto* handler = make_handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                               ICoreWebView2WebResourceRequestedEventArgs*>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [&host, label](ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        // label is copied into the handler, while host is referenced and must outlive the web
        // view.
        return on_web_resource_requested(host, label, sender, args);
      });
  EventRegistrationToken token;
  web_view->add_WebResourceRequested(handler, &token);
  // The web view keeps its own reference from the registration, so releasing this one leaves the
  // handler alive.
  handler->Release();
}

}  // namespace shell
