#include "module_host.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "shell/bridge.h"
#include "shell/capability.h"
#include "shell/modules.h"

namespace modules_test {

namespace fs = std::filesystem;

ModuleHost::ModuleHost(std::string data_name) {
  std::string pattern = (fs::temp_directory_path() / "quillmark-modules-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  home_ = pattern;

  const fs::path source = QUILLMARK_SOURCE_DIR;
  auto config = shell::parse_app_configuration(read_text(source / "config" / "app.json"));
  if (!config) throw std::runtime_error(config.error());
  context_.config = std::move(*config);
  context_.capabilities = shell::Json::parse(read_text(source / "config" / "capabilities.json"));

  const std::string& identifier = context_.config.identifier;
  app_.context = &context_;
  app_.folders =
      shell::AppFolders{home_ / "data" / (data_name.empty() ? identifier : data_name), home_ / "config" / identifier};
  fs::create_directories(app_.folders->data);
  app_.local_origins = {kOwnOrigin};
  app_.main = shell::MainThread{[](std::function<void()> task) { task(); }, std::this_thread::get_id()};

  definition_.modules.push_back(shell::app_module());
  definition_.modules.push_back(shell::path_module());
  definition_.modules.push_back(shell::window_module());
  definition_.modules.push_back(shell::opener_module({}));
  definition_.modules.push_back(shell::sql_module());
  definition_.modules.push_back(shell::store_module());
  definition_.modules.push_back(shell::fs_module());
  definition_.modules.push_back(shell::dialog_module());
  // An own command that answers whoever calls, to show that own commands are not checked.
  definition_.invoke_handler = [](shell::AppHandle&, const shell::IpcRequest& call) -> std::optional<shell::IpcReply> {
    if (call.command != "phone_list_inbox") return std::nullopt;
    return shell::IpcReply::value(shell::Json::array());
  };
  definition_.capability_check = shell::capability_check_from(context_.capabilities);
}

ModuleHost::~ModuleHost() {
  definition_.modules.clear();  // closes the databases before their files go
  std::error_code ignored;
  fs::remove_all(home_, ignored);
}

namespace {

shell::IpcReply dispatch(const shell::AppDefinition& definition, shell::AppHandle& app, shell::IpcRequest request) {
  // Without a worker pool the bridge runs every command before it returns.
  shell::IpcReply answer = shell::IpcReply::failure("no reply");
  shell::dispatch_call(definition, app, std::move(request),
                       [&answer](shell::IpcReply reply) { answer = std::move(reply); });
  return answer;
}

}  // namespace

shell::IpcReply ModuleHost::call(const std::string& command, const shell::Json& args, const Caller& caller) {
  shell::IpcRequest request;
  request.command = command;
  request.json = args;
  request.window_label = caller.window;
  request.origin = caller.origin;
  return dispatch(definition_, app_, std::move(request));
}

shell::IpcReply ModuleHost::call_raw(const std::string& command, const std::string& bytes,
                                     const std::map<std::string, std::string>& headers, const Caller& caller) {
  shell::IpcRequest request;
  request.command = command;
  request.raw = true;
  request.json = nullptr;
  request.bytes.assign(bytes.begin(), bytes.end());
  request.headers = headers;
  request.window_label = caller.window;
  request.origin = caller.origin;
  return dispatch(definition_, app_, std::move(request));
}

shell::IpcReply ModuleHost::call_direct(const std::string& command, const shell::Json& args) {
  shell::IpcRequest request;
  request.command = command;
  request.json = args;
  request.window_label = "main";
  request.origin = kOwnOrigin;
  auto scope = definition_.capability_check(app_, request);
  if (!scope) return shell::IpcReply::failure(scope.error());
  auto rest = command.substr(std::string("plugin:").size());
  auto bar = rest.find('|');
  for (const auto& module : definition_.modules) {
    if (module.name != rest.substr(0, bar)) continue;
    auto found = module.commands.find(rest.substr(bar + 1));
    if (found != module.commands.end()) return found->second.run(shell::ModuleCall{app_, request, *scope});
  }
  return shell::IpcReply::failure("no such module command");
}

std::string error_of(const shell::IpcReply& reply) {
  return reply.failed() ? reply.error : "(no failure: " + reply.json.dump() + ")";
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace modules_test
