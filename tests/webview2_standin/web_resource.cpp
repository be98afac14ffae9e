// POST /web-request: a request object as the runtime builds it (URI, method, headers,
// the body as an IStream), passed to the window's WebResourceRequested handlers when a
// filter of theirs matches; a deferral is waited for, then the response the window put
// (status, reason, headers, content stream) is read back.
#include <shlwapi.h>

#include <optional>

#include "http_headers.h"
#include "standin.h"

namespace standin {

namespace {

// ---- request

struct Request : ComObject {
  // The request's fields, set by forward_web_request and changeable through the put_ methods.
  // content stays null when the forwarded body is empty.
  std::wstring uri;
  std::wstring method;
  IStream* content = nullptr;
  Headers* headers = nullptr;
  // Releases the references this request holds on its body stream and its header object.
  ~Request() {
    release_if(content);
    release_object(headers);
  }
};
using Req = ICoreWebView2WebResourceRequest;

// Built once by a lambda: make_table supplies the base table and only the members assigned here
// are replaced.
const ICoreWebView2WebResourceRequestVtbl request_table = [] {
  auto table = make_table<Req>();
  table.get_Uri = [](Req* pointer, LPWSTR* uri) -> HRESULT {
    if (uri == nullptr) return E_POINTER;
    *uri = co_text(self_of<Request>(pointer)->uri);
    return S_OK;
  };
  table.put_Uri = [](Req* pointer, LPCWSTR uri) -> HRESULT {
    if (uri == nullptr) return E_INVALIDARG;
    self_of<Request>(pointer)->uri = uri;
    return S_OK;
  };
  table.get_Method = [](Req* pointer, LPWSTR* method) -> HRESULT {
    if (method == nullptr) return E_POINTER;
    *method = co_text(self_of<Request>(pointer)->method);
    return S_OK;
  };
  table.put_Method = [](Req* pointer, LPCWSTR method) -> HRESULT {
    if (method == nullptr) return E_INVALIDARG;
    self_of<Request>(pointer)->method = method;
    return S_OK;
  };
  // The caller gets its own reference to the body stream, or null when the request has none.
  table.get_Content = [](Req* pointer, IStream** content) -> HRESULT {
    if (content == nullptr) return E_POINTER;
    *content = self_of<Request>(pointer)->content;
    add_ref_if(*content);
    return S_OK;
  };
  // The new stream is referenced before the old one is released. Putting the same stream again
  // therefore never drops it to zero in between.
  table.put_Content = [](Req* pointer, IStream* content) -> HRESULT {
    auto* self = self_of<Request>(pointer);
    add_ref_if(content);
    release_if(self->content);
    self->content = content;
    return S_OK;
  };
  // Hands out the shared header object with an added reference. A handler's changes to it are seen
  // by everyone else holding the request.
  table.get_Headers = [](Req* pointer, ICoreWebView2HttpRequestHeaders** headers) -> HRESULT {
    if (headers == nullptr) return E_POINTER;
    auto* self = self_of<Request>(pointer);
    add_ref_object(self->headers);
    *headers = as<ICoreWebView2HttpRequestHeaders>(self->headers);
    return S_OK;
  };
  return table;
}();
constexpr std::array<const IID*, 1> request_interfaces{&IID_ICoreWebView2WebResourceRequest};

// ---- response

struct Response : ComObject {
  // Filled by make_response and by the put_ methods. status starts at 200 and reason starts empty.
  IStream* content = nullptr;
  int status = 200;
  std::wstring reason;
  Headers* headers = nullptr;
  ~Response() {
    release_if(content);
    release_object(headers);
  }
};
using Resp = ICoreWebView2WebResourceResponse;

const ICoreWebView2WebResourceResponseVtbl response_table = [] {
  auto table = make_table<Resp>();
  table.get_Content = [](Resp* pointer, IStream** content) -> HRESULT {
    if (content == nullptr) return E_POINTER;
    *content = self_of<Response>(pointer)->content;
    add_ref_if(*content);
    return S_OK;
  };
  // Same order as the request's put_Content: add the new reference, then release the old one.
  table.put_Content = [](Resp* pointer, IStream* content) -> HRESULT {
    auto* self = self_of<Response>(pointer);
    add_ref_if(content);
    release_if(self->content);
    self->content = content;
    return S_OK;
  };
  table.get_Headers = [](Resp* pointer, ICoreWebView2HttpResponseHeaders** headers) -> HRESULT {
    if (headers == nullptr) return E_POINTER;
    auto* self = self_of<Response>(pointer);
    add_ref_object(self->headers);
    *headers = as<ICoreWebView2HttpResponseHeaders>(self->headers);
    return S_OK;
  };
  table.get_StatusCode = [](Resp* pointer, int* status) -> HRESULT {
    if (status == nullptr) return E_POINTER;
    *status = self_of<Response>(pointer)->status;
    return S_OK;
  };
  table.put_StatusCode = [](Resp* pointer, int status) -> HRESULT {
    self_of<Response>(pointer)->status = status;
    return S_OK;
  };
  table.get_ReasonPhrase = [](Resp* pointer, LPWSTR* reason) -> HRESULT {
    if (reason == nullptr) return E_POINTER;
    *reason = co_text(self_of<Response>(pointer)->reason);
    return S_OK;
  };
  table.put_ReasonPhrase = [](Resp* pointer, LPCWSTR reason) -> HRESULT {
    if (reason == nullptr) return E_INVALIDARG;
    self_of<Response>(pointer)->reason = reason;
    return S_OK;
  };
  return table;
}();
constexpr std::array<const IID*, 1> response_interfaces{&IID_ICoreWebView2WebResourceResponse};

// ---- the event's args

struct RequestedArgs : ComObject {
  Request* request = nullptr;
  // Owns one reference to the put response. It is null until a handler puts one, and it is read
  // back after the handlers and any deferral are done.
  Response* response = nullptr;  // the one the window put, if any
  ICoreWebView2Deferral* deferral = nullptr;
  // Filled by make_deferral the first time GetDeferral is called. forward_web_request uses it to
  // tell whether the window still holds the deferral.
  DeferralState* deferral_state = nullptr;
  // OTHER unless the forwarded request named a known context.
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
  ~RequestedArgs() {
    release_object(request);
    if (response != nullptr) release_object(response);
    release_if(deferral);
  }
};
using Args = ICoreWebView2WebResourceRequestedEventArgs2;

// Only responses made by this environment can be put: their layout is known.
bool is_response(Resp* response);

const ICoreWebView2WebResourceRequestedEventArgs2Vtbl args_table = [] {
  auto table = make_table<Args>();
  table.get_Request = [](Args* pointer, Req** request) -> HRESULT {
    if (request == nullptr) return E_POINTER;
    auto* self = self_of<RequestedArgs>(pointer);
    add_ref_object(self->request);
    *request = as<Req>(self->request);
    return S_OK;
  };
  table.get_Response = [](Args* pointer, Resp** response) -> HRESULT {
    if (response == nullptr) return E_POINTER;
    auto* self = self_of<RequestedArgs>(pointer);
    *response = self->response == nullptr ? nullptr : as<Resp>(self->response);
    if (self->response != nullptr) add_ref_object(self->response);
    return S_OK;
  };
  table.put_Response = [](Args* pointer, Resp* response) -> HRESULT {
    record_call("ICoreWebView2WebResourceRequestedEventArgs::put_Response");
    // A foreign object's memory layout is unknown, so it is refused before self_of could misread
    // it. Null is allowed and clears the response.
    if (response != nullptr && !is_response(response)) return E_INVALIDARG;
    auto* self = self_of<RequestedArgs>(pointer);
    // The new response is referenced before the old one is released, so putting the same response
    // twice keeps it alive.
    if (response != nullptr) add_ref_object(self_of<Response>(response));
    if (self->response != nullptr) release_object(self->response);
    self->response = response == nullptr ? nullptr : self_of<Response>(response);
    return S_OK;
  };
  table.GetDeferral = [](Args* pointer, ICoreWebView2Deferral** deferral) -> HRESULT {
    if (deferral == nullptr) return E_POINTER;
    auto* self = self_of<RequestedArgs>(pointer);
    // The deferral is made only once. Each later call returns the same deferral with another
    // reference, so the wait covers all callers.
    if (self->deferral == nullptr) self->deferral = make_deferral(&self->deferral_state);
    add_ref_if(self->deferral);
    *deferral = self->deferral;
    record_call("ICoreWebView2WebResourceRequestedEventArgs::GetDeferral");
    return S_OK;
  };
  table.get_ResourceContext = [](Args* pointer, COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) -> HRESULT {
    if (context == nullptr) return E_POINTER;
    *context = self_of<RequestedArgs>(pointer)->context;
    return S_OK;
  };
  // Every forwarded request reports DOCUMENT as its source kind.
  table.get_RequestedSourceKind = [](Args*, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* kind) -> HRESULT {
    if (kind == nullptr) return E_POINTER;
    *kind = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
    return S_OK;
  };
  return table;
}();
constexpr std::array<const IID*, 2> args_interfaces{&IID_ICoreWebView2WebResourceRequestedEventArgs,
                                                    &IID_ICoreWebView2WebResourceRequestedEventArgs2};

// A response counts as made here only when its table is this file's response_table.
bool is_response(Resp* response) { return reinterpret_cast<ComObject*>(response)->table == &response_table; }

// The filter's wildcards: "*" any run of characters, "?" exactly one.
bool matches(const wchar_t* pattern, const wchar_t* text) {
  // Recursion on both strings. Example: "*.jpg" against "a.jpg". The star first tries to match
  // nothing, and ".jpg" fails against "a.jpg". It then consumes "a", and ".jpg" matches ".jpg". An
  // empty pattern matches only empty text.
  if (*pattern == L'\0') return *text == L'\0';
  // The star either ends here, or eats one character and tries again; at the text's end only the
  // first choice remains.
  if (*pattern == L'*') return matches(pattern + 1, text) || (*text != L'\0' && matches(pattern, text + 1));
  if (*text == L'\0') return false;
  return (*pattern == L'?' || *pattern == *text) && matches(pattern + 1, text + 1);
}

// Playwright's resource types (and the runtime's own names), to the header's contexts.
std::optional<COREWEBVIEW2_WEB_RESOURCE_CONTEXT> context_named(const std::string& name) {
  // Searched in order by exact, case-sensitive name. Both "xhr" and "xml_http_request" map to the
  // same context.
  static const std::vector<std::pair<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> names{
      {"document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
      {"stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
      {"image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
      {"media", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA},
      {"font", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
      {"script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
      {"xhr", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST},
      {"xml_http_request", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST},
      {"fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
      {"texttrack", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK},
      {"eventsource", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE},
      {"websocket", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET},
      {"manifest", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST},
      {"ping", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING},
      {"other", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER}};
  for (const auto& [known, context] : names) {
    if (known == name) return context;
  }
  // An unknown or empty name gives no context. filter_matches then checks only the URI.
  return std::nullopt;
}

// True when any recorded filter fits. Example: a filter ("*.css", STYLESHEET) and an "image"
// request fail on context. A filter with context ALL, or a request with no context, is decided by
// the URI pattern alone.
bool filter_matches(const std::wstring& uri, std::optional<COREWEBVIEW2_WEB_RESOURCE_CONTEXT> context) {
  for (const auto& filter : recorded().filters) {
    bool context_fits =
        !context || filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == *context;
    if (context_fits && matches(filter.uri.c_str(), uri.c_str())) return true;
  }
  return false;
}

// Headers repeated under one name are joined with ", " in "headers", for example "a=1, b=2".
// "header_lines" keeps each pair separately, in order. The body is read from the content stream
// and base64-encoded.
json response_json(Response* response) {
  json headers = json::object();
  json lines = json::array();
  for (const auto& [name, value] : response->headers->headers) {
    std::string key = utf8(name.c_str());
    std::string text = utf8(value.c_str());
    headers[key] = headers.contains(key) ? headers[key].get<std::string>() + ", " + text : text;
    lines.push_back({key, text});
  }
  return {{"handled", true},
          {"status", response->status},
          {"reason", utf8(response->reason.c_str())},
          {"headers", headers},
          {"header_lines", lines},
          {"body_base64", base64_encode(read_stream(response->content))}};
}

// Two minutes for the window to complete a deferral before the request is reported unhandled.
constexpr DWORD deferral_wait_ms = 120000;

}  // namespace

// Used for the environment's CreateWebResourceResponse. The response takes its own reference to
// content, and the header text is parsed into lines for the response headers.
ICoreWebView2WebResourceResponse* make_response(IStream* content, int status, const std::wstring& reason,
                                                const std::wstring& headers) {
  record_call("ICoreWebView2Environment::CreateWebResourceResponse");
  auto* response = make_object<Response>(&response_table, "ICoreWebView2WebResourceResponse", response_interfaces);
  add_ref_if(content);
  response->content = content;
  response->status = status;
  response->reason = reason;
  response->headers = make_response_headers(parse_header_lines(headers));
  return as<Resp>(response);
}

// Builds the request on the UI thread and raises WebResourceRequested there. It then waits for any
// pending deferral on the calling thread, and reads the result in a second hand-over. Because of
// this split, the UI thread keeps running its message loop while the window finishes its deferral.
json forward_web_request(const json& given) {
  std::wstring uri = wide(given.at("uri").get<std::string>());
  // Only "uri" is required; the method defaults to GET and the body to empty.
  std::wstring method = wide(given.value("method", "GET"));
  std::string body = base64_decode(given.value("body_base64", ""));
  auto context = context_named(given.value("context", ""));
  HeaderList headers;
  const json given_headers = given.value("headers", json::object());
  for (const auto& [name, value] : given_headers.items()) {
    // Header values that are not strings are kept as their JSON text, so 5 becomes "5".
    headers.emplace_back(wide(name), wide(value.is_string() ? value.get<std::string>() : value.dump()));
  }

  // All three are written inside the UI lambda and read afterwards. args stays null when there is
  // no web view or no filter matches.
  RequestedArgs* args = nullptr;
  DeferralState* deferral = nullptr;
  int handlers = 0;
  run_on_ui([&] {
    auto& state = recorded();
    if (state.web_view == nullptr || !filter_matches(uri, context)) return;
    args = make_object<RequestedArgs>(&args_table, "ICoreWebView2WebResourceRequestedEventArgs2", args_interfaces);
    args->context = context.value_or(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER);
    args->request = make_object<Request>(&request_table, "ICoreWebView2WebResourceRequest", request_interfaces);
    args->request->uri = uri;
    args->request->method = method;
    args->request->headers = make_request_headers(headers);
    if (!body.empty()) {
      args->request->content =
          SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size()));
    }
    // handlers receives the count returned by raise_event. Zero later turns into the "no handler"
    // reply.
    handlers = raise_event(state.web_view, "WebResourceRequested", state.web_view, as<Args>(args));
    // The deferral is kept only if the window still holds it after the handlers return. A deferral
    // completed inside a handler needs no wait.
    if (args->deferral != nullptr && deferral_pending(args->deferral_state)) {
      deferral = args->deferral_state;
      add_ref_if(args->deferral);
    }
  });
  if (args == nullptr) return {{"handled", false}, {"why", "no filter of the window matches"}};

  // Without a pending deferral there is nothing to wait for, so the request counts as completed.
  bool completed = deferral == nullptr || wait_for_deferral(deferral, deferral_wait_ms);
  json reply;
  run_on_ui([&] {
    if (deferral != nullptr) release_if(args->deferral);
    if (!completed) {
      reply = {{"handled", false}, {"why", "the window's deferral was not completed"}};
    } else if (args->response == nullptr) {
      reply = {{"handled", false}, {"why", handlers == 0 ? "no handler" : "no response was put"}};
    } else {
      reply = response_json(args->response);
    }
    // Releases the args, which in turn releases the request, any response and the deferral, on the
    // UI thread where they were made.
    release_object(args);
  });
  return reply;
}

}  // namespace standin
