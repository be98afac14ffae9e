#pragma once
// The HTTP server of the upload route: the library parses requests and writes replies;
// accepting and connection handling are ours, so that a failed accept never ends serving
// and a connection whose request body was left unread is closed after its reply.
#include <httplib.h>

#include <string>

#include "shell/net.h"

namespace quillmark {

class UploadHttpServer : public httplib::Server {
 public:
  // Accepts on `listener` until the process ends; each connection is served on the
  // worker pool. A failed accept of one connection is skipped at once; any other accept
  // failure pauses one second before accepting again.
  [[noreturn]] void serve(shell::net::SocketHandle listener);

  // What the request being handled on this thread carried as its Content-Type. The
  // library would otherwise read multipart bodies itself; the upload handler needs the
  // raw body to count it against its own limit.
  static const std::string& request_content_type();

  // Ends the connection after the current reply.
  static void close_after_reply();

 private:
  void serve_connection(shell::net::SocketHandle socket);
};

}  // namespace quillmark
