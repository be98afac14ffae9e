/*
 * Helpers for the phone upload tests: a temporary folder, polling for the server's port, IPC
 * requests, hand-built multipart bodies, whole-file reading and writing, and raw loopback sockets.
 * UploadServerTest::SetUp creates an inbox under a fresh root, shares one PhoneUploadState with a
 * server started on a detached thread, waits for the port that thread stores, and only then sets
 * TEST_TOKEN, so requests to /u/TEST_TOKEN find a session. TearDown clears the token before it
 * deletes the folder.
 */
#include "upload_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "phone_upload/upload_server.h"

namespace quillmark::testing {

namespace fs = std::filesystem;

// mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer. On failure the
// path is empty, which SetUp asserts against.
fs::path make_temp_dir(const std::string& stem) {
  std::string pattern = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

std::uint16_t wait_for_port(PhoneUploadState& state) {
  // A hang guard only: binding takes a moment on the server's own thread.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < give_up) {
    // The guard is tested first because a poisoned lock gives a false guard. The port stays empty
    // until the server thread has bound.
    if (auto session = state.lock(); session && session->port) return *session->port;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Reached only after 30 seconds without a port, so callers assert against 0.
  return 0;
}

shell::IpcRequest call(const std::string& command, shell::Json arguments) {
  shell::IpcRequest request;
  request.command = command;
  request.json = std::move(arguments);
  return request;
}

// For one part {"a.jpg", "x"} and boundary B this gives "--B\r\nContent-Disposition: form-data;
// name=\"files\"; filename=\"a.jpg\"\r\nContent-Type:
// application/octet-stream\r\n\r\nx\r\n--B--\r\n". The CRLF after the data belongs to the next
// delimiter.
std::string multipart_body(const std::vector<FilePart>& parts, const std::string& boundary) {
  std::string body;
  for (const auto& part : parts) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + part.field + "\"";
    if (!part.filename.empty()) body += "; filename=\"" + part.filename + "\"";
    body += "\r\nContent-Type: application/octet-stream\r\n\r\n";
    body += part.data;
    body += "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return body;
}

std::string multipart_type(const std::string& boundary) { return "multipart/form-data; boundary=" + boundary; }

std::vector<std::string> file_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overload gives an empty list for a missing folder instead of throwing.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Binding to `from` before connecting makes the server see that loopback address as the peer.
// inet_pton returns 1 only for a valid address.
int connect_local(std::uint16_t port, const std::string& from) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in source{};
  source.sin_family = AF_INET;
  if (::inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
    ::close(fd);
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

RawReply raw_exchange(std::uint16_t port, const std::string& request, const std::string& from) {
  RawReply reply;
  const int fd = connect_local(port, from);
  if (fd < 0) return reply;
  std::size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a peer that closed early into an error return instead of SIGPIPE. The
    // loop resends whatever a partial send left over.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string received;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const std::size_t end = received.find("\r\n\r\n");
  if (end == std::string::npos) return reply;
  reply.head = received.substr(0, end);
  reply.body = received.substr(end + 4);
  // In "HTTP/1.1 404 Not Found" characters 9 to 11 are the status code. The length check keeps
  // substr inside short heads.
  if (reply.head.size() > 12) reply.status = std::stoi(reply.head.substr(9, 3));
  // A kept-alive connection may carry more; keep only this reply's body.
  const std::string marker = "Content-Length: ";
  if (const auto at = reply.head.find(marker); at != std::string::npos) {
    // The match is case-sensitive, so a header written in other case leaves the body uncut.
    reply.body = reply.body.substr(0, std::stoul(reply.head.substr(at + marker.size())));
  }
  return reply;
}

void UploadServerTest::SetUp() {
  root = make_temp_dir("qm-phone");
  ASSERT_FALSE(root.empty());
  inbox = root / "inbox";
  fs::create_directories(inbox);
  state = std::make_shared<PhoneUploadState>(inbox);
  // The thread is detached because the server has no shutdown. limits() is virtual, so a derived
  // fixture can start it with other limits.
  std::thread(phone_upload_server_with_limits, state, limits()).detach();
  port = wait_for_port(*state);
  ASSERT_NE(port, 0);
  state->lock()->token = TEST_TOKEN;
}

void UploadServerTest::TearDown() {
  // The server keeps running (it has no shutdown); ending the session turns it away.
  if (auto session = state->lock()) session->token.reset();
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

std::unique_ptr<httplib::Client> UploadServerTest::client() const {
  auto http = std::make_unique<httplib::Client>("127.0.0.1", port);
  http->set_read_timeout(120, 0);
  http->set_write_timeout(120, 0);
  return http;
}

httplib::Result UploadServerTest::post_parts(const std::vector<FilePart>& parts, const std::string& token) const {
  return client()->Post(path(token).c_str(), multipart_body(parts), multipart_type().c_str());
}

}  // namespace quillmark::testing
