// The test's side: HTTP/1.1 on 127.0.0.1 at an ephemeral port (written to the file
// that QUILLMARK_STANDIN_PORT_FILE names), one request per connection, JSON bodies.
// Each connection has its own thread; what touches the window's objects runs on the
// UI thread.
#include <winsock2.h>  // before windows.h
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "standin.h"

namespace standin {

namespace {

struct HttpRequest {
  std::string method;
  std::string path;
  std::string body;
};

// Reads until the blank line that ends the headers, parses the request line and Content-Length,
// then keeps reading until the body has at least that many bytes. Returns false if the peer closes
// or recv fails first, or if the request line lacks two spaces.
bool read_request(SOCKET client, HttpRequest& request) {
  std::string data;
  char chunk[16 * 1024];
  size_t header_end = std::string::npos;
  // A chunk may end in the middle of a header, so the search always runs over all data read so
  // far. Any bytes that arrive past the headers already belong to the body.
  while (header_end == std::string::npos) {
    int got = recv(client, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    data.append(chunk, static_cast<size_t>(got));
    header_end = data.find("\r\n\r\n");
  }
  std::string head = data.substr(0, header_end);
  size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  size_t space = first.find(' ');
  size_t second_space = first.find(' ', space + 1);
  if (space == std::string::npos || second_space == std::string::npos) return false;
  request.method = first.substr(0, space);
  request.path = first.substr(space + 1, second_space - space - 1);
  size_t length = 0;
  // Walks the header lines, with at pointing at the "\r\n" before each line, so each line starts
  // two bytes later. The last line has no trailing "\r\n" because head stops before the blank
  // line. For example, head "POST /x HTTP/1.1\r\nContent-Length: 5" yields the line
  // "Content-Length: 5" and length 5.
  for (size_t at = line_end; at != std::string::npos && at < head.size();) {
    size_t next = head.find("\r\n", at + 2);
    std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    // Case-insensitive match on the 15-character prefix; strtoull skips the space after the colon.
    // If several Content-Length lines appear, the last one wins.
    if (line.size() > 15 && _strnicmp(line.c_str(), "content-length:", 15) == 0) {
      length = std::strtoull(line.c_str() + 15, nullptr, 10);
    }
    at = next;
  }
  // header_end + 4 skips the "\r\n\r\n". With no Content-Length, length stays 0 and whatever
  // arrived with the headers is the whole body.
  request.body = data.substr(header_end + 4);
  while (request.body.size() < length) {
    int got = recv(client, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    request.body.append(chunk, static_cast<size_t>(got));
  }
  return true;
}

// Serializes with replace, so invalid UTF-8 in a recorded string becomes a replacement character
// instead of throwing. Connection: close matches serve closing the socket after its single reply.
void send_reply(SOCKET client, int status, const json& body) {
  std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                     "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
                     "\r\nConnection: close\r\n\r\n";
  std::string whole = head + text;
  size_t sent = 0;
  // send may accept only part of the buffer, so this loops on the remainder. A failed send just
  // stops, and the client gets a short reply.
  while (sent < whole.size()) {
    int put = send(client, whole.data() + sent, static_cast<int>(whole.size() - sent), 0);
    if (put <= 0) break;
    sent += static_cast<size_t>(put);
  }
}

// Prefers the parent window the main controller was given. It is read on the UI thread because
// recorded() is UI-thread state.
HWND window_to_close() {
  HWND parent = nullptr;
  run_on_ui([&] { parent = recorded().parent_window; });
  if (parent != nullptr) return parent;
  // No controller asked for yet: the UI thread's first top-level window.
  HWND found = nullptr;
  // The callback stores the first window it is handed and returns FALSE to stop enumeration. So
  // found is the first window EnumThreadWindows reports, or null if the thread has none.
  EnumThreadWindows(
      ui_thread_id(),
      [](HWND window, LPARAM out) -> BOOL {
        *reinterpret_cast<HWND*>(out) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Queues the held completion on the UI thread instead of running it inside run_on_ui, then clears
// it. A second /release therefore reports "released" as "" and does nothing.
json release_held() {
  json reply = {{"released", ""}};
  run_on_ui([&] {
    auto& state = recorded();
    if (!state.held_completion) return;
    reply["released"] = state.held;
    post_to_ui(std::move(state.held_completion));
    state.held_completion = nullptr;
  });
  return reply;
}

// Routes one request and sets status. Exceptions from handlers, for example json::parse on a
// malformed body, propagate to serve, which turns them into a 400.
json answer(const HttpRequest& request, int& status) {
  status = 200;
  if (request.method == "GET" && request.path == "/state") {
    json state;
    // If run_on_ui reports false, the reply is an empty state with status 500.
    if (!run_on_ui([&] { state = state_json(); })) status = 500;
    return state;
  }
  if (request.method != "POST") {
    status = 404;
    return {{"error", "no such control request: " + request.method + " " + request.path}};
  }
  // An empty body counts as {}, so a POST without a body still reaches its handler.
  json body = request.body.empty() ? json::object() : json::parse(request.body);
  if (request.path == "/web-request") return forward_web_request(body);
  if (request.path == "/raise/navigation-starting") return raise_navigation_starting(body);
  if (request.path == "/raise/new-window") return raise_new_window(body);
  if (request.path == "/raise/context-menu") return raise_context_menu(body);
  if (request.path == "/raise/process-failed") return raise_process_failed(body);
  if (request.path == "/release") return release_held();
  if (request.path == "/window/show") return show_window(body);
  if (request.path == "/window/focus") return focus_window(body);
  if (request.path == "/window/dpi-changed") return send_dpi_changed(body);
  if (request.path == "/window/end-session") return send_end_session(body);
  if (request.path == "/close") {
    // Another of the UI thread's windows (a message box of /state's "thread_windows") when named.
    HWND window = body.contains("window") ? reinterpret_cast<HWND>(body["window"].get<uintptr_t>()) : window_to_close();
    // ok is false when no window was found or PostMessageW failed. The close itself happens later,
    // on the window's own thread.
    bool posted = window != nullptr && PostMessageW(window, WM_CLOSE, 0, 0);
    return {{"ok", posted}};
  }
  status = 404;
  return {{"error", "no such control request: " + request.path}};
}

// Runs on its own detached thread per connection: one request, one reply, then shutdown and close.
// A request that can't be read gets no reply at all.
void serve(SOCKET client) {
  HttpRequest request;
  if (read_request(client, request)) {
    int status = 200;
    json reply;
    try {
      reply = answer(request, status);
    } catch (const std::exception& error) {
      status = 400;
      reply = {{"error", error.what()}};
    }
    send_reply(client, status, reply);
  }
  shutdown(client, SD_BOTH);
  closesocket(client);
}

// Does nothing when the variable is unset or empty, or when the partial file can't be opened.
void write_port_file(int port) {
  const wchar_t* name = _wgetenv(L"QUILLMARK_STANDIN_PORT_FILE");
  if (name == nullptr || *name == L'\0') return;
  // Written beside and renamed, so that a reader never sees half a number.
  std::wstring partial = std::wstring(name) + L".partial";
  FILE* file = _wfopen(partial.c_str(), L"wb");
  if (file == nullptr) return;
  std::fprintf(file, "%d\n", port);
  std::fclose(file);
  // MOVEFILE_REPLACE_EXISTING lets the rename overwrite a file left by an earlier run.
  MoveFileExW(partial.c_str(), name, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

// Only the first call has any effect. Any failure returns quietly and leaves no server, and later
// calls don't retry.
void start_control_server() {
  static bool started = false;
  if (started) return;
  started = true;
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the system pick a free port, which getsockname reads back below.
  address.sin_port = 0;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 64) != 0) {
    closesocket(listener);
    return;
  }
  int length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  write_port_file(ntohs(address.sin_port));
  // The accept loop keeps the listener for as long as it runs and ends when accept fails.
  std::thread([listener] {
    while (true) {
      SOCKET client = accept(listener, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::thread(serve, client).detach();
    }
  }).detach();
}

}  // namespace standin
