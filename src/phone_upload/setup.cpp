#include <system_error>
#include <thread>

#include "phone_upload/inbox.h"
#include "phone_upload/phone_upload.h"
#include "phone_upload/upload_receiver.h"
#include "phone_upload/upload_server.h"
#include "shell/sys_error.h"

namespace quillmark {

shell::Status init_phone_upload(shell::AppHandle& app) {
  if (!app.folders) return app.folders.failure();
  std::error_code error;
  const auto inbox = std::filesystem::absolute(app.folders->data / "inbox", error);
  if (error) return shell::fail(shell::os_error_text(error));
  if (auto replaced = replace_link_with_folder(inbox); !replaced) return replaced;
  std::filesystem::create_directories(inbox, error);
  if (error) return shell::fail(shell::os_error_text(error));
  clear_inbox(inbox);
  // What a crash left half-written; no upload runs yet. A link there that cannot be
  // replaced is still not looked through by the clearing.
  const auto incoming = inbox / INCOMING_FOLDER;
  (void)replace_link_with_folder(incoming);
  clear_inbox(incoming);

  auto state = std::make_shared<PhoneUploadState>(inbox);
  try {
    // Detached on purpose: the server lives as long as the process and nobody waits for it.
    std::thread(phone_upload_server, state).detach();
  } catch (const std::system_error& failure) {
    return shell::fail(shell::os_error_text(failure.code()));
  }
  app.state.manage(state);
  return shell::success();
}

}  // namespace quillmark
