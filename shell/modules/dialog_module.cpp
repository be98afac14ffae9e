// plugin:dialog|save: the system's save dialog, modal to the window. It waits for the
// user, so it runs on a worker and never holds the main thread.
#include "module_args.h"
#include "shell/modules.h"

namespace shell {

Module dialog_module() {
  Module module;
  module.name = "dialog";
  // `options`: {title, defaultPath, filters: [{name, extensions: [...]}]}; the chosen
  // path, or null when the dialog was cancelled.
  module.commands["save"] = {[](const ModuleCall& call) -> IpcReply {
    auto options = modules::read_options_arg(call.request);
    if (!options) return IpcReply::failure(options.error());
    if (!call.app.window.save_dialog) return IpcReply::failure("no window is open to show a dialog");
    auto chosen = call.app.window.save_dialog(*options);
    if (!chosen) return IpcReply::failure(chosen.error());
    if (!*chosen) return IpcReply::null();
    return IpcReply::value(**chosen);
  }};
  return module;
}

}  // namespace shell
