/*
 * Starts the devhost binary as a child process whose XDG data and config folders lie under a home
 * folder, learns its address from the first line it prints, and sends it HTTP requests on
 * 127.0.0.1. The constructor blocks until that line arrives and throws when it does not begin with
 * the expected address. stop signals and reaps the child, and the destructor calls stop and then
 * removes the home only when the constructor made it. Bridge calls are POSTs to /ipc/ plus the
 * percent-encoded command, carrying JSON or raw bytes, and a failed connection comes back as
 * status 0.
 */
#include "devhost_process.h"

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace fs = std::filesystem;

fs::path make_temp_dir(const std::string& prefix) {
  // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable string
  // passed by data(); the returned path is the folder it actually created.
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string percent_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Unreserved characters pass through, and every other byte becomes %XY in uppercase hex, each
    // byte of a multi-byte UTF-8 character separately: "a b" gives "a%20b". Reading the bytes as
    // unsigned char keeps c >> 4 within 0..15.
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

DevhostProcess::DevhostProcess(fs::path home) : home_(std::move(home)) {
  if (home_.empty()) {
    home_ = make_temp_dir("quillmark-devhost");
    owns_home_ = true;
  }
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    // In the child, stdout goes into the pipe so the parent can read the address line; both
    // original pipe ends are then closed.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    std::string binary = std::string(QUILLMARK_BINARY_DIR) + "/quillmark-devhost";
    execl(binary.c_str(), binary.c_str(), "--port", "0", static_cast<char*>(nullptr));
    // execl only returns on failure; _exit ends that child without running the test process's
    // destructors or atexit handlers.
    _exit(127);
  }
  // The parent closes its write end so that read sees end of file if the child dies before
  // printing a newline; otherwise the loop would wait forever.
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(out[0]);
  const std::string prefix = "http://127.0.0.1:";
  if (line.rfind(prefix, 0) != 0) throw std::runtime_error("devhost did not start: '" + line + "'");
  base_url_ = line;
  port_ = std::atoi(line.c_str() + prefix.size());
}

DevhostProcess::~DevhostProcess() {
  stop();
  if (owns_home_) {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
}

int DevhostProcess::stop(int signal, int guard_seconds) {
  // A pid of -1 means already stopped, so a second call, such as the destructor's after an
  // explicit stop, returns -1 without signalling anything.
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  // A normal exit gives its exit code; a death by signal gives 128 plus the signal number, so
  // SIGKILL gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

fs::path DevhostProcess::data_dir() const { return home_ / "data" / "app.quillmark.desktop"; }
fs::path DevhostProcess::config_dir() const { return home_ / "config" / "app.quillmark.desktop"; }

namespace {

HttpAnswer answer_of(const httplib::Result& result) {
  // An empty result means no HTTP answer at all; status 0 tells that apart from any real status.
  if (!result) return HttpAnswer{0, "", "connection failed"};
  return HttpAnswer{result->status, result->get_header_value("Content-Type"), result->body};
}

httplib::Headers headers_of(const std::map<std::string, std::string>& headers) {
  httplib::Headers out;
  for (const auto& [name, value] : headers) out.emplace(name, value);
  return out;
}

}  // namespace

HttpAnswer DevhostProcess::get(const std::string& path) const {
  // Each request makes a fresh client on the learned port, with a 120-second read timeout.
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(120);
  return answer_of(client.Get(path));
}

HttpAnswer DevhostProcess::post(const std::string& path, const std::string& body, const std::string& content_type,
                                const std::map<std::string, std::string>& headers) const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(120);
  return answer_of(client.Post(path, headers_of(headers), body, content_type));
}

HttpAnswer DevhostProcess::call(const std::string& command, const shell::Json& args,
                                const std::map<std::string, std::string>& headers) const {
  return post("/ipc/" + percent_encode(command), args.dump(), "application/json", headers);
}

HttpAnswer DevhostProcess::call_raw(const std::string& command, const std::string& bytes,
                                    const std::map<std::string, std::string>& headers) const {
  return post("/ipc/" + percent_encode(command), bytes, "application/octet-stream", headers);
}

}  // namespace testing_support
