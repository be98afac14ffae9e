#include "phone_upload/http_connection.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "phone_upload/upload_receiver.h"

namespace quillmark {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

class SocketStream;

struct RequestExtras {
  std::string content_type;
  SocketStream* stream = nullptr;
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

enum class HeadOutcome {
  complete,
  closed,     // the client ended the stream before a request began
  idle,       // no request began within the idle timeout
  timed_out,  // a request began but its head did not arrive in time
  too_large,
};

// One connection's bytes: everything is read through one block-sized buffer, and every
// wait ends at the deadline of what is being read (the head, or the body at its rate).
class SocketStream final : public httplib::Stream {
 public:
  SocketStream(shell::net::SocketHandle socket, const UploadServerLimits& limits)
      : socket_(socket), limits_(limits), buffer_(std::make_unique<char[]>(READ_BLOCK_BYTES)) {}

  bool has_buffered() const { return offset_ < filled_; }

  // Waits for the next request and buffers its head: the first byte within the idle
  // timeout, the whole head within the head deadline after it.
  HeadOutcome buffer_head() {
    compact();
    body_ = false;
    deadline_ = Clock::now() + limits_.idle_timeout;
    const std::size_t max_head = std::min(limits_.max_head_bytes, READ_BLOCK_BYTES);
    bool begun = has_buffered();
    if (begun) deadline_ = Clock::now() + limits_.head_deadline;
    std::size_t searched = 0;
    for (;;) {
      const std::string_view data(buffer_.get() + offset_, filled_ - offset_);
      const std::size_t end = data.find("\r\n\r\n", searched);
      if (end != std::string_view::npos && end + 4 <= max_head) return HeadOutcome::complete;
      if (data.size() >= max_head) return HeadOutcome::too_large;
      searched = data.size() < 3 ? 0 : data.size() - 3;
      if (const auto got = fill(); got <= 0) {
        if (begun) return HeadOutcome::timed_out;
        // A failed receive is taken for the wait running out: a reply to a broken
        // connection is merely lost.
        return got < 0 ? HeadOutcome::idle : HeadOutcome::closed;
      }
      if (!begun) {
        begun = true;
        deadline_ = Clock::now() + limits_.head_deadline;
      }
    }
  }

  // The buffered bytes, from the start of the request head on.
  std::string_view buffered() const { return {buffer_.get() + offset_, filled_ - offset_}; }

  // From here on, reads are the request body's and wait by its deadline.
  void start_body() {
    body_ = true;
    body_start_ = Clock::now();
    body_bytes_ = 0;
  }

  bool read_sized(std::uint64_t length, const std::function<bool(const char*, std::size_t)>& receive) {
    for (std::uint64_t left = length; left > 0;) {
      if (!has_buffered() && fill() <= 0) return false;
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, filled_ - offset_));
      const char* data = buffer_.get() + offset_;
      offset_ += count;
      body_bytes_ += count;
      left -= count;
      if (!receive(data, count)) return false;
    }
    return true;
  }

  // Reads and drops what the client still sends, within the drain's limits, so that
  // closing does not reset the connection before the client has read the reply.
  void drain() {
    body_ = false;
    deadline_ = Clock::now() + DRAIN_TIME;
    for (std::uint64_t dropped = 0; dropped < DRAIN_MAX_BYTES;) {
      offset_ = filled_ = 0;
      const auto got = fill();
      if (got <= 0) break;
      dropped += static_cast<std::uint64_t>(got);
    }
  }

  bool is_readable() const override { return has_buffered() || shell::net::wait_readable(socket_, time_left()); }
  bool is_writable() const override { return shell::net::wait_writable(socket_, send_timeout()); }

  ssize_t read(char* ptr, size_t size) override {
    if (!has_buffered()) {
      const auto got = fill();
      if (got <= 0) return got;
    }
    const std::size_t count = std::min(size, filled_ - offset_);
    std::memcpy(ptr, buffer_.get() + offset_, count);
    offset_ += count;
    if (body_) body_bytes_ += count;
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    return shell::net::send_some(socket_, ptr, size, send_timeout());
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

  microseconds send_timeout() const { return std::chrono::duration_cast<microseconds>(limits_.send_timeout); }

  Clock::time_point deadline() const {
    if (!body_) return deadline_;
    // The body may take the grace period and then as long as the slowest accepted rate
    // needs for what has arrived so far, so a steady sender is never cut off.
    const auto rate = std::max<std::uint64_t>(limits_.body_min_bytes_per_second, 1);
    return body_start_ + limits_.body_grace + microseconds(body_bytes_ * 1'000'000 / rate);
  }

  microseconds time_left() const {
    return std::max(microseconds(0), std::chrono::duration_cast<microseconds>(deadline() - Clock::now()));
  }

  void compact() {
    if (offset_ == 0) return;
    std::memmove(buffer_.get(), buffer_.get() + offset_, filled_ - offset_);
    filled_ -= offset_;
    offset_ = 0;
  }

  // One receive into the free end of the buffer, waiting until the deadline at most: the
  // count read, 0 at the end of the stream, -1 on timeout or error.
  std::ptrdiff_t fill() {
    if (offset_ == filled_) offset_ = filled_ = 0;
    if (filled_ == READ_BLOCK_BYTES) compact();
    if (filled_ == READ_BLOCK_BYTES) return -1;
    const auto got =
        shell::net::receive_some(socket_, buffer_.get() + filled_, READ_BLOCK_BYTES - filled_, time_left());
    if (got > 0) filled_ += static_cast<std::size_t>(got);
    return got;
  }

  shell::net::SocketHandle socket_;
  const UploadServerLimits& limits_;
  std::unique_ptr<char[]> buffer_;
  std::size_t offset_ = 0;
  std::size_t filled_ = 0;
  Clock::time_point deadline_{};
  bool body_ = false;
  Clock::time_point body_start_{};
  std::uint64_t body_bytes_ = 0;
};

// The methods that the library parses; any other it refuses as a malformed request.
bool library_knows_method(std::string_view method) {
  static constexpr std::array<std::string_view, 10> known{"GET",     "HEAD",    "POST",  "PUT",   "DELETE",
                                                          "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
  return std::find(known.begin(), known.end(), method) != known.end();
}

// The request line's method and path (without query), or nothing when it has no such shape.
struct RequestLine {
  std::string_view method;
  std::string path;
};

std::optional<RequestLine> request_line_of(std::string_view head) {
  const std::string_view line = head.substr(0, head.find("\r\n"));
  const std::size_t first_space = line.find(' ');
  if (first_space == std::string_view::npos || first_space == 0) return std::nullopt;
  const std::size_t second_space = line.find(' ', first_space + 1);
  if (second_space == std::string_view::npos) return std::nullopt;
  const std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);
  return RequestLine{line.substr(0, first_space),
                     httplib::detail::decode_url(std::string(target.substr(0, target.find('?'))), false)};
}

void send_all(SocketStream& stream, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto sent = stream.write(bytes.data(), bytes.size());
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// What the phone page shows for a refusal of the connection limits.
constexpr std::string_view BUSY_TEXT = "伺服器忙碌，請稍後再試一次。";
constexpr std::string_view TIMED_OUT_TEXT = "連線逾時，請再試一次。";
constexpr std::string_view HEAD_TOO_LARGE_TEXT = "請求標頭過大。";
constexpr std::string_view TARGET_TOO_LONG_TEXT = "請求網址過長。";

// A reply that ends the connection; without `content`, one with an empty body.
std::string closing_reply(int status, std::string_view reason, std::string_view extra_headers = "",
                          const HttpReply& content = {}) {
  std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  reply += extra_headers;
  if (!content.content_type.empty()) reply += "Content-Type: " + content.content_type + "\r\n";
  reply += "Content-Length: " + std::to_string(content.body.size()) + "\r\nConnection: close\r\n\r\n";
  return reply + content.body;
}

// A refusal of the connection limits, with its reason in the {"detail": ...} body of
// every upload error, for the phone page to show.
std::string closing_limit_reply(int status, std::string_view reason, std::string_view detail,
                                std::string_view extra_headers = "") {
  return closing_reply(status, reason, extra_headers, error_reply(status, detail));
}

// The library refuses a request line or a header line longer than its own limits with an
// empty reply; those are limit refusals like the others and are answered here, before it
// reads the head. Both of its limits count the line with its CRLF.
std::optional<std::string> line_limit_reply(std::string_view head) {
  const std::size_t request_line_end = head.find("\r\n");
  if (request_line_end + 2 > CPPHTTPLIB_REQUEST_URI_MAX_LENGTH) {
    return closing_limit_reply(414, "URI Too Long", TARGET_TOO_LONG_TEXT);
  }
  for (std::size_t start = request_line_end + 2; start < head.size();) {
    const std::size_t end = head.find("\r\n", start);
    if (end == std::string_view::npos || end == start) break;
    if (end - start + 2 > CPPHTTPLIB_HEADER_MAX_LENGTH) {
      return closing_limit_reply(431, "Request Header Fields Too Large", HEAD_TOO_LARGE_TEXT);
    }
    start = end + 2;
  }
  return std::nullopt;
}

}  // namespace

UploadHttpServer::UploadHttpServer(UploadServerLimits limits, std::function<bool(std::string_view path)> is_route,
                                   std::string allowed_methods)
    : limits_(limits),
      is_route_(std::move(is_route)),
      allowed_methods_(std::move(allowed_methods)),
      slots_(limits_.max_connections, limits_.max_connections_per_address) {
  // Only for the Keep-Alive header that the library writes; the connection loop keeps them.
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.idle_timeout).count());
  set_keep_alive_max_count(limits_.max_requests_per_connection);
}

const std::string& UploadHttpServer::request_content_type() {
  static const std::string none;
  return current_request != nullptr ? current_request->content_type : none;
}

std::optional<bool> UploadHttpServer::read_sized_body(const httplib::Request& request,
                                                      const std::function<bool(const char*, std::size_t)>& receive) {
  if (current_request == nullptr || current_request->stream == nullptr) return std::nullopt;
  if (request.has_header("Transfer-Encoding") || !request.has_header("Content-Length")) return std::nullopt;
  return current_request->stream->read_sized(request.get_header_value<std::uint64_t>("Content-Length"), receive);
}

void UploadHttpServer::close_after_reply() {
  if (current_request != nullptr) current_request->close = true;
}

void UploadHttpServer::serve(shell::net::SocketHandle listener) {
  for (;;) {
    const auto accepted = shell::net::accept_connection(listener);
    if (accepted.socket != shell::net::invalid_socket) {
      const auto socket = accepted.socket;
      const auto peer = shell::net::peer_endpoint(socket);
      if (!peer) {  // the client has gone already
        shell::net::close_socket(socket);
        continue;
      }
      auto slot = slots_.take(peer->ip);
      if (!slot) {
        turn_away(socket, peer->ip);
        continue;
      }
      try {
        // The thread owns the slot and gives it back when the connection ends.
        std::thread([this, socket, held = std::move(*slot)] { serve_connection(socket); }).detach();
      } catch (const std::system_error&) {
        turn_away(socket, peer->ip);
      }
      continue;
    }
    if (accepted.failure == shell::net::AcceptFailure::interrupted ||
        accepted.failure == shell::net::AcceptFailure::connection) {
      continue;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

void UploadHttpServer::turn_away(shell::net::SocketHandle socket, const std::string& address) {
  // The accepting thread must not wait: a fresh socket takes this much at once, and the
  // drain reads what the client sends meanwhile on a thread of its own.
  const std::string reply = closing_limit_reply(503, "Service Unavailable", BUSY_TEXT, "Retry-After: 1\r\n");
  shell::net::send_some(socket, reply.data(), reply.size(), microseconds(0));
  shell::net::shutdown_send(socket);
  turned_away_.take(socket, address);
}

void UploadHttpServer::serve_connection(shell::net::SocketHandle socket) {
  try {
    SocketStream stream(socket, limits_);
    for (std::size_t left = limits_.max_requests_per_connection; left > 0; --left) {
      const bool first_request = left == limits_.max_requests_per_connection;
      const HeadOutcome head = stream.buffer_head();
      // A kept-alive connection is closed without a word: its client may be sending its
      // next request at this moment and would take a 408 for that request's reply.
      if (head == HeadOutcome::closed || (head == HeadOutcome::idle && !first_request)) break;
      if (head == HeadOutcome::idle || head == HeadOutcome::timed_out) {
        send_all(stream, closing_limit_reply(408, "Request Timeout", TIMED_OUT_TEXT));
        break;
      }
      if (head == HeadOutcome::too_large) {
        send_all(stream, closing_limit_reply(431, "Request Header Fields Too Large", HEAD_TOO_LARGE_TEXT));
        break;
      }
      if (const auto refusal = line_limit_reply(stream.buffered())) {
        send_all(stream, *refusal);
        break;
      }
      if (const auto line = request_line_of(stream.buffered()); line && !library_knows_method(line->method)) {
        send_all(stream, is_route_(line->path)
                             ? closing_reply(405, "Method Not Allowed", "Allow: " + allowed_methods_ + "\r\n")
                             : closing_reply(404, "Not Found"));
        break;
      }
      RequestExtras extras;
      extras.stream = &stream;
      const CurrentRequest scope(extras);
      bool connection_closed = false;
      const bool served =
          process_request(stream, left == 1, connection_closed, [&extras, &stream](httplib::Request& request) {
            extras.content_type = request.get_header_value("Content-Type");
            while (request.has_header("Content-Type")) request.headers.erase(request.headers.find("Content-Type"));
            stream.start_body();
          });
      if (!served || connection_closed || extras.close) break;
    }
    shell::net::shutdown_send(socket);
    stream.drain();
  } catch (...) {
    // Memory ran out for this connection; the others go on.
  }
  shell::net::close_socket(socket);
}

}  // namespace quillmark
