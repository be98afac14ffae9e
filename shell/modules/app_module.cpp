/*
 * Registers the "app" module, whose commands version, name and identifier each reply with one text
 * field of the application configuration and are marked to run on the main thread.
 */
#include "shell/modules.h"

namespace shell {

Module app_module() {
  Module module{.name = "app"};
  auto text_of = [](std::string AppConfiguration::*field) {
    return ModuleCommandSpec{
        [field](const ModuleCall& call) { return IpcReply::value(call.app.context->config.*field); }, RunOn::main};
  };
  module.commands["version"] = text_of(&AppConfiguration::version);
  module.commands["name"] = text_of(&AppConfiguration::product_name);
  module.commands["identifier"] = text_of(&AppConfiguration::identifier);
  return module;
}

}  // namespace shell
