// plugin:window|set_title: the title of a window, set on the main thread where the
// window lives.
#include "shell/args.h"
#include "shell/modules.h"

namespace shell {

Module window_module() {
  Module module;
  module.name = "window";
  module.commands["set_title"] = {[](const ModuleCall& call) -> IpcReply {
                                    auto label = read_string_arg(call.request, "label");
                                    if (!label) return IpcReply::failure(label.error());
                                    auto title = read_string_arg(call.request, "value");
                                    if (!title) return IpcReply::failure(title.error());
                                    // set_title is empty when no window is open. Without this
                                    // check the empty function would be called.
                                    if (!call.app.window.set_title) return IpcReply::failure("no window is open");
                                    auto set = call.app.window.set_title(*label, *title);
                                    return set ? IpcReply::null() : IpcReply::failure(set.error());
                                  },
                                  RunOn::main};
  return module;
}

}  // namespace shell
