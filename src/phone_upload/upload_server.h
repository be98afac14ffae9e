#pragma once
// The LAN upload server: one route, /u/{token}, that serves the phone page (GET, HEAD)
// and takes photo uploads (POST) into the inbox.
#include <memory>
#include <optional>
#include <string_view>

#include "phone_upload/upload_limits.h"
#include "phone_upload/upload_receiver.h"
#include "phone_upload/upload_state.h"

namespace quillmark {

class UploadHttpServer;

// The server task: binds 0.0.0.0 on an ephemeral port, stores the port in the state and
// serves until the process ends. Returns only when binding fails.
void phone_upload_server(std::shared_ptr<PhoneUploadState> state);
// The same with other connection limits (tests use short deadlines).
void phone_upload_server_with_limits(std::shared_ptr<PhoneUploadState> state, const UploadServerLimits& limits);

// The GET reply for the upload address with `token`.
HttpReply serve_phone_page(PhoneUploadState& state, std::string_view token);

// The token segment of an upload address path ("/u/" and one non-empty segment).
std::optional<std::string_view> upload_path_token(std::string_view path);

// Installs the route and its handlers on `server`.
void install_upload_routes(UploadHttpServer& server, std::shared_ptr<PhoneUploadState> state);

}  // namespace quillmark
