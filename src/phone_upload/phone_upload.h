#pragma once
// The phone upload session: the state shared with the upload server, the setup step
// and the five inbox commands.
#include "phone_upload/upload_state.h"
#include "shell/app.h"

namespace quillmark {

// The setup step: creates and empties the inbox, starts the upload server and
// registers the state before any command can arrive.
shell::Status init_phone_upload(shell::AppHandle& app);

shell::IpcReply run_phone_start_session(PhoneUploadState& state, const shell::IpcRequest& call);
shell::IpcReply run_phone_end_session(PhoneUploadState& state, const shell::IpcRequest& call);
shell::IpcReply run_phone_list_inbox(PhoneUploadState& state, const shell::IpcRequest& call);
shell::IpcReply run_phone_delete_inbox(PhoneUploadState& state, const shell::IpcRequest& call);
shell::IpcReply run_phone_read_inbox_image(PhoneUploadState& state, const shell::IpcRequest& call);

}  // namespace quillmark
