#pragma once
#include "shell/app.h"

namespace quillmark {

// `export_audit_zip`: reads `destPath`, then `items`, and writes the audit zip.
shell::IpcReply run_export_audit_zip(shell::AppHandle& app, const shell::IpcRequest& call);

}  // namespace quillmark
