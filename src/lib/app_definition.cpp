/*
 * Assembles the application definition from the start-up context. It registers the shell modules,
 * then attaches the own-command handler, its lane chooser, the phone-upload setup step and a
 * capability check built from the context's capability table.
 */
#include "lib/app_definition.h"

#include "lib/invoke_handler.h"
#include "phone_upload/phone_upload.h"
#include "shell/capability.h"
#include "shell/modules.h"

namespace quillmark {

shell::AppDefinition build_app_definition(const shell::StartupContext& context) {
  shell::AppDefinition definition;
  // The shell's own modules first; then the five that the interface relies on, in
  // this order.
  definition.modules.push_back(shell::app_module());
  definition.modules.push_back(shell::path_module());
  definition.modules.push_back(shell::window_module());
  definition.modules.push_back(shell::opener_module({.link_script = true}));
  definition.modules.push_back(shell::sql_module());
  definition.modules.push_back(shell::store_module());
  definition.modules.push_back(shell::fs_module());
  definition.modules.push_back(shell::dialog_module());
  definition.invoke_handler = invoke_handler;
  definition.own_command_lane = own_command_lane;
  definition.setup = init_phone_upload;
  // The check is built from the capability JSON that was already parsed while the context was
  // built.
  definition.capability_check = shell::capability_check_from(context.capabilities);
  return definition;
}

}  // namespace quillmark
