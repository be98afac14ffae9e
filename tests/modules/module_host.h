#pragma once
// The host modules in process: the real modules, the real capability table and the
// real configuration over a temporary data and configuration folder. Calls go through
// shell::dispatch_call as the transports send them, from the window "main" and the
// host's own page unless a case says otherwise.
#include <filesystem>
#include <map>
#include <string>

#include "shell/app.h"

namespace modules_test {

inline constexpr const char* kOwnOrigin = "quillmark://localhost";

struct Caller {
  std::string window = "main";
  std::string origin = kOwnOrigin;
};

class ModuleHost {
 public:
  // `data_name` replaces the data folder's last component (a folder name with a "*",
  // say); the default is the identifier.
  explicit ModuleHost(std::string data_name = {});
  ~ModuleHost();
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  shell::IpcReply call(const std::string& command, const shell::Json& args = shell::Json::object(),
                       const Caller& caller = {});
  shell::IpcReply call_raw(const std::string& command, const std::string& bytes,
                           const std::map<std::string, std::string>& headers, const Caller& caller = {});
  // Calls a module command directly, skipping the bridge, with the scope the table
  // gives it; for calls from several threads at once.
  shell::IpcReply call_direct(const std::string& command, const shell::Json& args);

  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& data() const { return app_.folders->data; }
  const std::filesystem::path& config() const { return app_.folders->config; }
  shell::AppHandle& app() { return app_; }

 private:
  std::filesystem::path home_;
  shell::StartupContext context_;
  shell::AppDefinition definition_;
  shell::AppHandle app_;
};

// The text of a failed reply, or a note saying that it did not fail.
std::string error_of(const shell::IpcReply& reply);
std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace modules_test
