#include "lib/invoke_handler.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "audit_export/export_command.h"
#include "device_id/device_id.h"
#include "phone_upload/phone_upload.h"

namespace quillmark {

namespace {

using PhoneCommand = shell::IpcReply (*)(PhoneUploadState&, const shell::IpcRequest&);

// The upload session state is registered by the setup step before any command arrives.
shell::IpcReply with_phone_state(shell::AppHandle& app, const shell::IpcRequest& call, PhoneCommand command) {
  auto state = app.state.get<PhoneUploadState>();
  if (!state) {
    return shell::IpcReply::failure(fmt::format(
        "state not managed for field `state` on command `{}`. You must call `.manage()` before using this command",
        call.command));
  }
  return command(*state, call);
}

shell::IpcReply device_id_reply() {
  auto id = get_device_id();
  return id ? shell::IpcReply::value(*id) : shell::IpcReply::failure(id.error());
}

struct NamedPhoneCommand {
  std::string_view name;
  PhoneCommand run;
};

// The phone commands: one table for their dispatch and their lane.
constexpr std::array<NamedPhoneCommand, 5> kPhoneCommands{{
    {"phone_start_session", run_phone_start_session},
    {"phone_end_session", run_phone_end_session},
    {"phone_list_inbox", run_phone_list_inbox},
    {"phone_delete_inbox", run_phone_delete_inbox},
    {"phone_read_inbox_image", run_phone_read_inbox_image},
}};

const NamedPhoneCommand* phone_command_named(std::string_view name) {
  for (const auto& command : kPhoneCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

constexpr std::string_view kPhoneLane = "phone";

}  // namespace

std::string_view own_command_lane(std::string_view name) {
  // The phone commands change one shared state (the session token, the inbox emptied as a
  // session starts and ends), and the page relies on a start and an end taking effect in
  // the order it sent them.
  return phone_command_named(name) != nullptr ? kPhoneLane : std::string_view();
}

std::optional<shell::IpcReply> invoke_handler(shell::AppHandle& app, const shell::IpcRequest& call) {
  const std::string_view name = call.command;
  if (name == "get_device_id") return device_id_reply();
  if (name == "export_audit_zip") return run_export_audit_zip(app, call);
  if (const auto* phone = phone_command_named(name)) return with_phone_state(app, call, phone->run);
  return std::nullopt;
}

}  // namespace quillmark
