// plugin:fs|...: files of the data folder. Every path is made absolute against the base
// folder that the call names, resolved, and matched against the command's scope before
// anything is read, written or created.
#include <fmt/format.h>

#include "module_args.h"
#include "shell/file_read.h"
#include "shell/file_write.h"
#include "shell/modules.h"
#include "shell/path_scope.h"
#include "shell/path_text.h"
#include "shell/serving.h"
#include "shell/sys_error.h"

namespace shell {

namespace {

namespace fs = std::filesystem;

// Failure text for a path outside the scope; it shows the resolved path, not the text the caller
// sent.
std::string forbidden(const fs::path& path) { return "forbidden path: " + utf8_from_path(path); }

// `path` against the base folder that `options` names (none: the working folder), then
// checked against the scope.
Result<fs::path> scoped_path(const ModuleCall& call, const std::string& path, const Json& options,
                             std::string_view options_key) {
  // A missing or null baseDir resolves against the process's working folder; any other integer
  // must be a code that base_folder knows, or the call fails.
  auto code = modules::option_integer(call.request, options, "baseDir", options_key);
  if (!code) return code.failure();
  fs::path base;
  if (*code) {
    auto folder = modules::base_folder(call.app, **code);
    if (!folder) return folder.failure();
    base = *folder;
  } else {
    std::error_code error;
    base = fs::current_path(error);
    if (error) return fail(os_error_text(error));
  }
  // The data folder is fetched even when the base is the working folder, because path_allowed
  // takes it as its last argument.
  auto data = modules::data_folder(call.app);
  if (!data) return data.failure();
  auto as_path = path_from_utf8(path);
  if (!as_path) return fail(invalid_args_text(call.request.command, "path", as_path.error()));
  auto resolved = resolve_path(base, *as_path);
  // The system would read a path only up to a NUL: what it names is not what was checked.
  if (path.find('\0') != std::string::npos) return fail(forbidden(resolved));
  // The scope check runs on the resolved path, not on the caller's text.
  if (!path_allowed(resolved, call.scope.allow, call.scope.deny, *data)) return fail(forbidden(resolved));
  return resolved;
}

// The usual arguments: `path` and `options` ({baseDir, ...}).
struct PathCall {
  fs::path path;
  Json options;
};

// Reads `path` and `options`, then scopes the path; an absent or null `options` becomes an empty
// object, so later option reads find no fields.
Result<PathCall> read_path_call(const ModuleCall& call) {
  auto path = read_string_arg(call.request, "path");
  if (!path) return path.failure();
  auto options = modules::read_options_arg(call.request);
  if (!options) return options.failure();
  auto resolved = scoped_path(call, *path, *options, "options");
  if (!resolved) return resolved.failure();
  return PathCall{std::move(*resolved), std::move(*options)};
}

std::string failed(std::string_view what, const fs::path& path, const std::string& reason) {
  return fmt::format("failed to {} {}: {}", what, utf8_from_path(path), reason);
}

IpcReply exists(const ModuleCall& call) {
  auto target = read_path_call(call);
  if (!target) return IpcReply::failure(target.error());
  std::error_code error;
  // symlink_status does not follow a final link, so a link whose target is gone still counts as
  // existing; a missing path, or a file where a folder was expected along it, answers false
  // instead of failing.
  auto status = fs::symlink_status(target->path, error);
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
    return IpcReply::failure(failed("check", target->path, os_error_text(error)));
  }
  return IpcReply::value(fs::exists(status));
}

IpcReply mkdir(const ModuleCall& call) {
  auto target = read_path_call(call);
  if (!target) return IpcReply::failure(target.error());
  auto recursive = modules::option_bool(call.request, target->options, "recursive");
  if (!recursive) return IpcReply::failure(recursive.error());
  std::error_code error;
  // create_directories succeeds when the folder is already there; create_directory returns false
  // without an error in that case, so the non-recursive form turns it into file_exists.
  if (recursive->value_or(false)) {
    fs::create_directories(target->path, error);
  } else if (!fs::create_directory(target->path, error) && !error) {
    error = std::make_error_code(std::errc::file_exists);
  }
  if (error) return IpcReply::failure(failed("create directory", target->path, os_error_text(error)));
  return IpcReply::null();
}

Result<Bytes> read_bytes(const fs::path& path) {
  std::error_code error;
  // A folder is refused up front with the system's EISDIR text; an error from is_directory itself
  // makes it return false, and reading goes on.
  if (fs::is_directory(path, error)) return fail(failed("read", path, os_error_text(EISDIR)));
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail(failed("read", path, bytes.error()));
  return bytes;
}

IpcReply read_file(const ModuleCall& call) {
  auto target = read_path_call(call);
  if (!target) return IpcReply::failure(target.error());
  auto bytes = read_bytes(target->path);
  if (!bytes) return IpcReply::failure(bytes.error());
  return IpcReply::raw_bytes(std::move(*bytes));
}

// The bytes come as the raw body; `path` (percent-encoded) and `options` (JSON text)
// as headers of the call.
IpcReply write_file(const ModuleCall& call) {
  const IpcRequest& request = call.request;
  auto path_header = request.headers.find("path");
  // Both a raw body and the `path` header are required; a JSON call fails here.
  if (!request.raw || path_header == request.headers.end()) {
    return IpcReply::failure(fmt::format(
        "command {} takes the file's bytes as a raw body, with its path in the header `path`", request.command));
  }
  Json options = Json::object();
  auto options_header = request.headers.find("options");
  if (options_header != request.headers.end() && !options_header->second.empty()) {
    // The header is tried as plain JSON first and, if that does not parse, percent-decoded; parse
    // is told not to throw, so bad text gives a discarded value, which fails the object check
    // below. The text "null" ends up as an empty object.
    options = Json::parse(options_header->second, nullptr, false);
    if (options.is_discarded()) options = Json::parse(percent_decode(options_header->second), nullptr, false);
    if (options.is_null()) options = Json::object();
    if (!options.is_object()) {
      return IpcReply::failure(fmt::format("command {}: the header `options` is not a JSON object", request.command));
    }
  }
  // The path header is percent-decoded, e.g. "a%20b.txt" becomes "a b.txt", before the same scope
  // check as every other command.
  auto target = scoped_path(call, percent_decode(path_header->second), options, "options");
  if (!target) return IpcReply::failure(target.error());
  auto append = modules::option_bool(request, options, "append");
  if (!append) return IpcReply::failure(append.error());
  // The body's bytes are viewed as text, not copied; append is false unless the options say true.
  std::string_view bytes(reinterpret_cast<const char*>(request.bytes.data()), request.bytes.size());
  auto written = write_file_durably(*target, bytes, append->value_or(false));
  if (!written) return IpcReply::failure(failed("write", *target, written.error()));
  return IpcReply::null();
}

IpcReply remove(const ModuleCall& call) {
  auto target = read_path_call(call);
  if (!target) return IpcReply::failure(target.error());
  auto recursive = modules::option_bool(call.request, target->options, "recursive");
  if (!recursive) return IpcReply::failure(recursive.error());
  std::error_code error;
  // remove_all reports how many entries it removed, so 0 means the path was not there; remove
  // reports that as false. Either way a missing path becomes no_such_file_or_directory, so
  // removing twice fails the second time.
  bool removed = recursive->value_or(false) ? fs::remove_all(target->path, error) > 0 : fs::remove(target->path, error);
  if (!error && !removed) error = std::make_error_code(std::errc::no_such_file_or_directory);
  if (error) return IpcReply::failure(failed("remove", target->path, os_error_text(error)));
  return IpcReply::null();
}

IpcReply read_dir(const ModuleCall& call) {
  auto target = read_path_call(call);
  if (!target) return IpcReply::failure(target.error());
  std::error_code error;
  Json entries = Json::array();
  // The loop stops at the first iteration error and reports it; errors while typing one entry are
  // dropped, leaving its flags false.
  for (fs::directory_iterator it(target->path, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    // is_directory and is_regular_file follow links, so a link to a folder has both isSymlink and
    // isDirectory true.
    entries.push_back({{"name", utf8_from_path(it->path().filename())},
                       {"isDirectory", it->is_directory(ignored)},
                       {"isFile", it->is_regular_file(ignored)},
                       {"isSymlink", it->is_symlink(ignored)}});
  }
  if (error) return IpcReply::failure(failed("read directory", target->path, os_error_text(error)));
  return IpcReply::value(std::move(entries));
}

// Offered only as far as the scope check: the table gives it no path.
IpcReply read_text_file_lines(const ModuleCall& call) {
  auto target = read_path_call(call);
  // Scoping still runs first, so a path outside the scope fails as forbidden before the
  // not-offered text.
  if (!target) return IpcReply::failure(target.error());
  return IpcReply::failure(fmt::format("command {} is not offered", call.request.command));
}

}  // namespace

Module fs_module() {
  Module module;
  module.name = "fs";
  module.commands["exists"] = {exists};
  module.commands["mkdir"] = {mkdir};
  module.commands["read_file"] = {read_file};
  // read_text_file shares the byte reader, so text comes back as raw bytes with no decoding here.
  module.commands["read_text_file"] = {read_file};
  module.commands["write_file"] = {write_file};
  module.commands["remove"] = {remove};
  module.commands["read_dir"] = {read_dir};
  module.commands["read_text_file_lines"] = {read_text_file_lines};
  return module;
}

}  // namespace shell
