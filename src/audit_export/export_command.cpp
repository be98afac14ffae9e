/*
 * Answers the `export_audit_zip` bridge call: `destPath` is read before `items`, so a missing path
 * is reported first, and the archive's written byte count is the reply's only value.
 */
#include "audit_export/export_command.h"

#include "audit_export/audit_archive.h"
#include "audit_export/export_item.h"
#include "shell/args.h"

namespace quillmark {

shell::IpcReply run_export_audit_zip(shell::AppHandle& app, const shell::IpcRequest& call) {
  auto dest_path = shell::read_string_arg(call, "destPath");
  if (!dest_path) return shell::IpcReply::failure(dest_path.error());
  auto items_arg = shell::read_arg(call, "items");
  if (!items_arg) return shell::IpcReply::failure(items_arg.error());
  auto items = read_export_items(**items_arg);
  // Only the items reader's text is wrapped with the command and argument name; other failures
  // pass through unchanged.
  if (!items) return shell::IpcReply::failure(shell::invalid_args_text(call.command, "items", items.error()));
  auto exported = export_audit_zip(app.folders, *dest_path, *items);
  if (!exported) return shell::IpcReply::failure(exported.error());
  return shell::IpcReply::value(shell::Json{{"written", exported->written}});
}

}  // namespace quillmark
