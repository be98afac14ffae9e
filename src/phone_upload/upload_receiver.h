#pragma once
// The upload route's POST handling, independent of the HTTP server that carries it: the
// checks in their fixed order, the multipart reading with its limits, the inbox writes and
// their removal when the request fails.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "phone_upload/upload_limits.h"
#include "phone_upload/upload_state.h"

namespace quillmark {

// The sub-folder of the inbox where a file is written until it is whole; the inbox lists
// and serves only the files directly in it, so nobody reads a photo that still arrives.
inline constexpr std::string_view INCOMING_FOLDER = ".incoming";

inline constexpr std::string_view INVALID_BOUNDARY_TEXT = "Invalid `boundary` for `multipart/form-data` request";

struct HttpReply {
  int status = 200;
  std::string content_type;  // empty: no Content-Type header
  std::string body;
  // The request body was not read to its end, so the connection cannot carry another request.
  bool close_connection = false;
};

// `status` with {"detail": message}.
HttpReply error_reply(int status, std::string_view message);

// "." and the lower-cased extension of the name's final path component, or empty.
std::string dotted_lower_extension(std::string_view file_name);

void remove_files(const std::vector<std::filesystem::path>& files);

// Present only once a token is compared: true for the current session's token.
bool token_matches(PhoneUploadState& state, std::string_view token);

// Hands the request body to `receive` chunk by chunk. Answers true when the body ended
// normally, false when it broke off or `receive` answered false.
using BodyReader = std::function<bool(const std::function<bool(const char* data, std::size_t size)>& receive)>;

// The POST reply for the upload address with `token` (already percent-decoded and valid
// UTF-8). Reads the body exactly once; after a decision the rest of it is read and dropped
// (up to BODY_LIMIT_BYTES in all) so that the client gets to see the reply.
HttpReply receive_phone_upload(PhoneUploadState& state, std::string_view token, std::string_view content_type,
                               const BodyReader& read_body);

}  // namespace quillmark
