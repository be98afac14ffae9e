#pragma once
// The HTTP server of the upload route: the library parses request heads and writes
// replies; accepting, connection handling, deadlines and body reading are ours, so that a
// failed accept never ends serving, slow or flooding clients cannot hold the server, and
// a connection whose request body was left unread is closed after its reply.
#include <httplib.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "phone_upload/closing_drain.h"
#include "phone_upload/connection_slots.h"
#include "phone_upload/upload_limits.h"
#include "shell/net.h"

namespace quillmark {

class UploadHttpServer : public httplib::Server {
 public:
  // `is_route` tells the paths that the server answers at all (others get 404);
  // `allowed_methods` is the Allow header of a 405 for a method the library does not know.
  UploadHttpServer(UploadServerLimits limits, std::function<bool(std::string_view path)> is_route,
                   std::string allowed_methods);

  // Accepts on `listener` until the process ends; each connection is served on a thread
  // of its own, up to the connection caps of the server and of the client's address, and
  // one beyond them is answered 503 and left to the drain. A failed accept of one
  // connection is skipped at once; any other accept failure pauses one second before
  // accepting again.
  [[noreturn]] void serve(shell::net::SocketHandle listener);

  // What the request being handled on this thread carried as its Content-Type. The
  // library would otherwise read multipart bodies itself; the upload handler needs the
  // raw body to count it against its own limit.
  static const std::string& request_content_type();

  // Hands the body of the request being handled on this thread to `receive` in large
  // blocks, straight from the connection, when the request gives its length; nothing
  // when it does not (the library's chunked reader serves those). True when the whole
  // body was read and taken.
  static std::optional<bool> read_sized_body(const httplib::Request& request,
                                             const std::function<bool(const char*, std::size_t)>& receive);

  // Ends the connection after the current reply.
  static void close_after_reply();

 private:
  void serve_connection(shell::net::SocketHandle socket);
  void turn_away(shell::net::SocketHandle socket, const std::string& address);

  UploadServerLimits limits_;
  std::function<bool(std::string_view path)> is_route_;
  std::string allowed_methods_;
  ConnectionSlots slots_;
  ClosingDrain turned_away_;
};

}  // namespace quillmark
