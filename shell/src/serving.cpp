/*
 * Answers the web view's requests with HTTP-like replies: the bundled interface from the embedded
 * files, files on disk through the asset protocol, and interface calls turned into IpcRequest
 * values whose IpcReply is turned back into a reply. An asset request is decoded, resolved and
 * checked against the allow and deny scope before any file is read. Every refusal gets a bare 403
 * and every miss a 404, with no detail. Call payloads are checked for nesting depth before they
 * are parsed.
 */
#include "shell/serving.h"

#include <fmt/format.h>

#include <cctype>

#include "shell/file_read.h"
#include "shell/path_scope.h"
#include "shell/path_text.h"

namespace shell {

namespace {

// -1 marks a character that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Far deeper than any call of the interface nests. JSON values are copied, compared and
// written out recursively, so a payload nested without bound would end the process.
constexpr std::size_t kMaxPayloadDepth = 128;

// Counts brackets outside strings; cheaper than a parse, and it runs before one.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  // Unmatched closers are ignored rather than taking depth below zero, and only an opening bracket
  // can trip the limit.
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        // A quote that follows a backslash does not end the string.
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Stops at the first bracket past the limit: with a limit of 128, the 129th nested '['
      // returns true.
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// Compact output without ASCII escaping; invalid UTF-8 in a string becomes U+FFFD instead of
// making dump throw.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

HttpLikeReply text_reply(int status, std::string_view text) {
  return HttpLikeReply{status, "text/plain; charset=utf-8", Bytes(text.begin(), text.end()), {}};
}

// Names are lower-cased so that a lookup of "content-type" matches any casing; a repeated name
// keeps its last value.
void add_request_header(RequestHeaders& headers, std::string_view name, std::string_view value) {
  std::string key(name);
  for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  headers[std::move(key)] = value;
}

std::string path_after_authority(std::string_view uri) {
  auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto rest = uri.substr(scheme_end + 3);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  rest = rest.substr(slash + 1);
  // Query and fragment are cut off; if there are none, npos as the length keeps the rest.
  auto end = rest.find_first_of("?#");
  return std::string(rest.substr(0, end));
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' is decoded only when two more characters follow and both are hex, so "%4" at the end
    // and "%zz" are kept as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

HttpLikeReply serve_interface_file(const StartupContext& context, std::string_view path) {
  // The root maps to "/index.html"; any other path is looked up exactly as given, leading slash
  // included.
  std::string wanted = path == "/" ? "/index.html" : std::string(path);
  const EmbeddedFile* file = find_embedded(context.interface_files, wanted);
  if (file == nullptr) return text_reply(404, "not found");
  auto plain = read_embedded(*file);
  if (!plain) return text_reply(500, "the embedded file is damaged");
  // The type comes from the looked-up name, so "/" is served as text/html.
  return HttpLikeReply{200, content_type_for(wanted), std::move(*plain), {}};
}

HttpLikeReply serve_asset(const AppHandle& app, std::string_view absolute_path) {
  const AppConfiguration& config = app.context->config;
  // With the protocol off or no data folder known, every asset is refused.
  if (!config.asset_protocol || !app.folders) return text_reply(403, "forbidden");
  auto requested = path_from_utf8(absolute_path);
  // Text that is not UTF-8, and relative paths, are refused.
  if (!requested || !requested->is_absolute()) return text_reply(403, "forbidden");
  // Lexical normalisation removes "." and ".." before matching, so "/data/../etc" is checked as
  // "/etc".
  auto resolved = resolve_path("/", *requested);
  // path_allowed checks both the path as written and where its links lead.
  if (!path_allowed(resolved, config.asset_scope.allow, config.asset_scope.deny, app.folders->data)) {
    return text_reply(403, "forbidden");
  }
  std::error_code error;
  // A folder is reported as not found rather than read.
  if (std::filesystem::is_directory(resolved, error)) return text_reply(404, "not found");
  auto body = read_file_bytes(resolved);
  if (!body) return text_reply(404, "not found");
  return HttpLikeReply{200, content_type_for(generic_utf8_from_path(resolved)), std::move(*body), {}};
}

// The command name arrives percent-encoded. A body sent as octet-stream is passed on as raw bytes;
// any other body is read as JSON.
IpcRequest ipc_request_from_http(std::string_view encoded_command, const RequestHeaders& headers, std::string_view body,
                                 IpcCaller caller) {
  IpcRequest request;
  request.command = percent_decode(encoded_command);
  request.origin = std::move(caller.origin);
  request.window_label = std::move(caller.window_label);
  auto type = headers.find("content-type");
  std::string_view content_type = type == headers.end() ? std::string_view() : std::string_view(type->second);
  // A prefix test, so parameters such as "; charset=..." still count as raw; a request with no
  // content type is read as JSON.
  if (content_type.rfind("application/octet-stream", 0) == 0) {
    request.raw = true;
    request.bytes.assign(body.begin(), body.end());
    request.headers = headers;
    request.json = nullptr;
    return request;
  }
  // An empty body means no arguments: an empty object, not null.
  if (body.empty()) {
    request.json = Json::object();
  } else if (nests_deeper_than(body, kMaxPayloadDepth)) {
    request.json = nullptr;
    request.unreadable =
        fmt::format("the arguments of command {} nest deeper than {} levels", request.command, kMaxPayloadDepth);
  } else {
    request.json = Json::parse(body, nullptr, false);
    // Unparsable text also leaves json null, but unlike the depth case it sets no reason in
    // unreadable.
    if (request.json.is_discarded()) request.json = nullptr;
  }
  request.headers = headers;
  return request;
}

// Errors go back with status 400 and the error encoded as JSON; a kind not listed is answered the
// same way.
HttpLikeReply http_reply_from_ipc(const IpcReply& reply) {
  switch (reply.kind) {
    case IpcReply::Kind::json: {
      std::string text = json_text(reply.json);
      return HttpLikeReply{200, "application/json", Bytes(text.begin(), text.end()), {}};
    }
    case IpcReply::Kind::bytes:
      return HttpLikeReply{200, "application/octet-stream", reply.bytes, {}};
    case IpcReply::Kind::error:
    default: {
      std::string text = json_text(Json(reply.error));
      return HttpLikeReply{400, "application/json", Bytes(text.begin(), text.end()), {}};
    }
  }
}

}  // namespace shell
