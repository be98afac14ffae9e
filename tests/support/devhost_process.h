#pragma once
// Starts build/quillmark-devhost in temporary per-user folders and talks to it over
// HTTP on 127.0.0.1.
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

#include "shell/ipc.h"

namespace testing_support {

struct HttpAnswer {
  int status = 0;
  std::string content_type;
  std::string body;
};

class DevhostProcess {
 public:
  // `home` holds data/ and config/ (XDG_DATA_HOME, XDG_CONFIG_HOME); a fresh
  // temporary folder when empty.
  explicit DevhostProcess(std::filesystem::path home = {});
  ~DevhostProcess();
  DevhostProcess(const DevhostProcess&) = delete;
  DevhostProcess& operator=(const DevhostProcess&) = delete;

  const std::string& base_url() const { return base_url_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::filesystem::path data_dir() const;    // the application's data folder
  std::filesystem::path config_dir() const;  // the application's configuration folder
  const std::filesystem::path& home() const { return home_; }

  HttpAnswer get(const std::string& path) const;
  HttpAnswer post(const std::string& path, const std::string& body, const std::string& content_type,
                  const std::map<std::string, std::string>& headers = {}) const;
  // A bridge call with a JSON payload; the command is percent-encoded here.
  HttpAnswer call(const std::string& command, const shell::Json& args = shell::Json::object(),
                  const std::map<std::string, std::string>& headers = {}) const;
  HttpAnswer call_raw(const std::string& command, const std::string& bytes,
                      const std::map<std::string, std::string>& headers = {}) const;

  // Ends the host (SIGTERM, or the signal given: SIGKILL for a crash) and waits for
  // it; gives its exit status. A host still running `guard_seconds` after the signal is
  // killed, and shows as 128 + SIGKILL.
  int stop(int signal = SIGTERM, int guard_seconds = 120);

 private:
  std::filesystem::path home_;
  bool owns_home_ = false;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string base_url_;
};

std::string percent_encode(const std::string& text);
std::filesystem::path make_temp_dir(const std::string& prefix);

// A temporary home that goes away however the test ends.
struct TempHome {
  explicit TempHome(const std::string& prefix) : path(make_temp_dir(prefix)) {}
  ~TempHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  std::filesystem::path path;
};

}  // namespace testing_support
