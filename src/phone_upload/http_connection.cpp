#include "phone_upload/http_connection.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace quillmark {

namespace {

using std::chrono::microseconds;

struct RequestExtras {
  std::string content_type;
  bool close = false;
};

thread_local RequestExtras* current_request = nullptr;

// Makes `extras` the current request's for as long as it lives.
class CurrentRequest {
 public:
  explicit CurrentRequest(RequestExtras& extras) { current_request = &extras; }
  ~CurrentRequest() { current_request = nullptr; }
  CurrentRequest(const CurrentRequest&) = delete;
  CurrentRequest& operator=(const CurrentRequest&) = delete;
};

microseconds duration_of(time_t seconds, time_t useconds) {
  return std::chrono::seconds(seconds) + microseconds(useconds);
}

class SocketStream final : public httplib::Stream {
 public:
  SocketStream(shell::net::SocketHandle socket, microseconds read_timeout, microseconds write_timeout)
      : socket_(socket), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

  bool has_buffered() const { return offset_ < filled_; }

  bool is_readable() const override { return has_buffered() || shell::net::wait_readable(socket_, read_timeout_); }
  bool is_writable() const override { return shell::net::wait_writable(socket_, write_timeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!has_buffered()) {
      // The library reads request lines byte by byte; a buffer keeps that cheap.
      if (size >= buffer_.size()) return shell::net::receive_some(socket_, ptr, size, read_timeout_);
      const auto got = shell::net::receive_some(socket_, buffer_.data(), buffer_.size(), read_timeout_);
      if (got <= 0) return got;
      offset_ = 0;
      filled_ = static_cast<std::size_t>(got);
    }
    const std::size_t count = std::min(size, filled_ - offset_);
    std::memcpy(ptr, buffer_.data() + offset_, count);
    offset_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    return shell::net::send_some(socket_, ptr, size, write_timeout_);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    fill(shell::net::peer_endpoint(socket_), ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    fill(shell::net::local_endpoint(socket_), ip, port);
  }
  socket_t socket() const override { return static_cast<socket_t>(socket_); }

 private:
  static void fill(const shell::Result<shell::net::Endpoint>& endpoint, std::string& ip, int& port) {
    if (!endpoint) return;
    ip = endpoint->ip;
    port = endpoint->port;
  }

  shell::net::SocketHandle socket_;
  microseconds read_timeout_;
  microseconds write_timeout_;
  std::array<char, 4096> buffer_{};
  std::size_t offset_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace

const std::string& UploadHttpServer::request_content_type() {
  static const std::string none;
  return current_request != nullptr ? current_request->content_type : none;
}

void UploadHttpServer::close_after_reply() {
  if (current_request != nullptr) current_request->close = true;
}

void UploadHttpServer::serve(shell::net::SocketHandle listener) {
  std::unique_ptr<httplib::TaskQueue> workers(new_task_queue());
  for (;;) {
    const auto accepted = shell::net::accept_connection(listener);
    if (accepted.socket != shell::net::invalid_socket) {
      const auto socket = accepted.socket;
      workers->enqueue([this, socket] { serve_connection(socket); });
      continue;
    }
    if (accepted.failure == shell::net::AcceptFailure::interrupted ||
        accepted.failure == shell::net::AcceptFailure::connection) {
      continue;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

void UploadHttpServer::serve_connection(shell::net::SocketHandle socket) {
  SocketStream stream(socket, duration_of(read_timeout_sec_, read_timeout_usec_),
                      duration_of(write_timeout_sec_, write_timeout_usec_));
  const auto idle_timeout = std::chrono::duration_cast<microseconds>(std::chrono::seconds(keep_alive_timeout_sec_));
  for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
    if (!stream.has_buffered() && !shell::net::wait_readable(socket, idle_timeout)) break;
    RequestExtras extras;
    const CurrentRequest scope(extras);
    bool connection_closed = false;
    const bool served = process_request(stream, left == 1, connection_closed, [&extras](httplib::Request& request) {
      extras.content_type = request.get_header_value("Content-Type");
      while (request.has_header("Content-Type")) request.headers.erase(request.headers.find("Content-Type"));
    });
    if (!served || connection_closed || extras.close) break;
  }
  shell::net::close_socket(socket);
}

}  // namespace quillmark
