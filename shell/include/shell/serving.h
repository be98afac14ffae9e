#pragma once
// What both transports answer for interface files, asset addresses and bridge calls
// carried over HTTP-like requests.
#include <map>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace shell {

struct HttpLikeReply {
  int status = 200;
  std::string content_type;
  Bytes body;
  std::map<std::string, std::string> headers;
};

// An interface file by its path ("/index.html"); "/" stands for the window's page.
HttpLikeReply serve_interface_file(const StartupContext& context, std::string_view path);

// An asset address: the absolute path it names, percent-decoded. 403 outside the
// asset scope, 404 when the file is missing.
HttpLikeReply serve_asset(const AppHandle& app, std::string_view absolute_path);

// A plain text reply ("not found", "forbidden", ...).
HttpLikeReply text_reply(int status, std::string_view text);

// Request headers as a bridge call keeps them: names in lower case; of a name given
// twice the last value stands.
using RequestHeaders = std::map<std::string, std::string>;
void add_request_header(RequestHeaders& headers, std::string_view name, std::string_view value);

// Who made a bridge call, as the transport knows it.
struct IpcCaller {
  std::string origin;        // of the calling page
  std::string window_label;  // of its window
};

// A bridge call as it arrives over HTTP: the command taken from the percent-encoded
// last segment, JSON or raw bytes by the `content-type` header, every header kept for
// the command.
IpcRequest ipc_request_from_http(std::string_view encoded_command, const RequestHeaders& headers, std::string_view body,
                                 IpcCaller caller);

// 200 with JSON or raw bytes; 400 with the error text as one JSON string.
HttpLikeReply http_reply_from_ipc(const IpcReply& reply);

std::string percent_decode(std::string_view text);

// What follows the authority of "scheme://authority/rest?query#fragment": "rest",
// still percent-encoded.
std::string path_after_authority(std::string_view uri);

}  // namespace shell
