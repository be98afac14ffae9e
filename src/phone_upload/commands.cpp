#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>

#include "phone_upload/inbox.h"
#include "phone_upload/lan_addresses.h"
#include "phone_upload/phone_upload.h"
#include "phone_upload/random_ids.h"
#include "phone_upload/upload_receiver.h"
#include "shell/args.h"
#include "shell/file_read.h"
#include "shell/sys_error.h"

namespace quillmark {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view NO_LISTENER_TEXT = "LAN upload listener unavailable";
constexpr std::string_view NO_ADDRESS_TEXT = "No LAN address available";
constexpr std::string_view IMAGE_NOT_FOUND_TEXT = "Image not found";

shell::IpcReply poisoned() { return shell::IpcReply::failure(std::string(POISONED_LOCK_TEXT)); }

// Commands answer with a value or an error text, never with an exception. One that
// escapes a locked section has already poisoned the state on its way out.
template <class Body>
shell::IpcReply guarded(Body body) {
  try {
    return body();
  } catch (const std::exception& failure) {
    return shell::IpcReply::failure(failure.what());
  }
}

// Emptied as a session starts or ends. A link put in place of the inbox or its incoming
// folder since start-up is replaced by a real folder first, so that nothing it leads to
// is emptied; a link that cannot be removed is still never followed.
void reset_inbox(const fs::path& inbox) {
  (void)replace_link_with_folder(inbox);
  (void)replace_link_with_folder(inbox / INCOMING_FOLDER);
  clear_inbox(inbox);
}

std::optional<fs::path> inbox_of(PhoneUploadState& state) {
  auto session = state.lock();
  if (!session) return std::nullopt;
  return session->inbox_dir;
}

}  // namespace

shell::IpcReply run_phone_start_session(PhoneUploadState& state, const shell::IpcRequest&) {
  return guarded([&] {
    // Held through every step, the probing and the clearing included, so that a session
    // start is one step for the upload handlers.
    auto session = state.lock();
    if (!session) return poisoned();
    if (!session->port) return shell::IpcReply::failure(std::string(NO_LISTENER_TEXT));
    const auto addresses = lan_addresses();
    if (addresses.empty()) return shell::IpcReply::failure(std::string(NO_ADDRESS_TEXT));
    auto token = new_session_token();
    if (!token) return shell::IpcReply::failure(token.error());
    reset_inbox(session->inbox_dir);
    session->token = *token;
    shell::Json urls = shell::Json::array();
    for (const auto& address : addresses)
      urls.push_back(fmt::format("http://{}:{}/u/{}", address, *session->port, *token));
    shell::Json info = shell::Json::object();
    info["urls"] = std::move(urls);
    return shell::IpcReply::value(std::move(info));
  });
}

shell::IpcReply run_phone_end_session(PhoneUploadState& state, const shell::IpcRequest&) {
  return guarded([&] {
    auto session = state.lock();
    if (!session) return poisoned();
    session->token.reset();
    reset_inbox(session->inbox_dir);
    return shell::IpcReply::null();
  });
}

shell::IpcReply run_phone_list_inbox(PhoneUploadState& state, const shell::IpcRequest&) {
  return guarded([&] {
    const auto inbox = inbox_of(state);
    if (!inbox) return poisoned();
    shell::Json entries = shell::Json::array();
    for (const auto& entry : list_inbox(*inbox)) entries.push_back(inbox_entry_json(entry));
    return shell::IpcReply::value(std::move(entries));
  });
}

shell::IpcReply run_phone_delete_inbox(PhoneUploadState& state, const shell::IpcRequest& call) {
  auto name = shell::read_string_arg(call, "name");
  if (!name) return shell::IpcReply::failure(name.error());
  return guarded([&] {
    const auto inbox = inbox_of(state);
    if (!inbox) return poisoned();
    const auto file = resolve_inbox_file(*inbox, *name);
    if (!file) return shell::IpcReply::failure(std::string(IMAGE_NOT_FOUND_TEXT));
    std::error_code error;
    const bool removed = fs::remove(*file, error);
    if (error) return shell::IpcReply::failure(shell::os_error_text(error));
    if (!removed) return shell::IpcReply::failure(shell::os_error_text(ENOENT));  // gone meanwhile
    return shell::IpcReply::null();
  });
}

shell::IpcReply run_phone_read_inbox_image(PhoneUploadState& state, const shell::IpcRequest& call) {
  auto name = shell::read_string_arg(call, "name");
  if (!name) return shell::IpcReply::failure(name.error());
  return guarded([&] {
    const auto inbox = inbox_of(state);
    if (!inbox) return poisoned();
    const auto file = resolve_inbox_file(*inbox, *name);
    if (!file) return shell::IpcReply::failure(std::string(IMAGE_NOT_FOUND_TEXT));
    auto bytes = shell::read_file_bytes(*file);
    if (!bytes) return shell::IpcReply::failure(bytes.error());
    return shell::IpcReply::raw_bytes(std::move(*bytes));
  });
}

}  // namespace quillmark
