// plugin:path|...: the application's folders and plain path arithmetic. Nothing here
// touches the file system.
#include <fmt/format.h>

#include "module_args.h"
#include "shell/modules.h"
#include "shell/path_scope.h"
#include "shell/path_text.h"
#include "shell/sys_error.h"

namespace shell {

namespace {

namespace fs = std::filesystem;

// "/a/b/" and "/a/b" are the same place; the normal form keeps no trailing separator.
fs::path normal_path(const fs::path& path) {
  // lexically_normal folds "." and ".." by text alone but keeps a trailing separator:
  // "a/./b/../c/" becomes "a/c/", whose file name is empty, so it is cut to "a/c". The root "/" is
  // left as it is.
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
    normal = normal.parent_path();
  }
  return normal;
}

std::string path_text(const fs::path& path) { return utf8_from_path(normal_path(path)); }

Result<fs::path> path_arg(const IpcRequest& request, std::string_view key, std::string_view text) {
  auto path = path_from_utf8(text);
  if (!path) return fail(invalid_args_text(request.command, key, path.error()));
  return path;
}

// Every item must be a string; the first one that is not fails the whole call, worded the same as
// a value that is not a list.
Result<std::vector<fs::path>> read_paths(const IpcRequest& request) {
  auto value = read_arg(request, "paths");
  if (!value) return value.failure();
  auto wrong = [&](const Json& found) {
    return fail(invalid_args_text(request.command, "paths", invalid_type_text(found, "a sequence of strings")));
  };
  if (!(*value)->is_array()) return wrong(**value);
  std::vector<fs::path> paths;
  for (const auto& item : **value) {
    if (!item.is_string()) return wrong(item);
    auto path = path_arg(request, "paths", item.get_ref<const std::string&>());
    if (!path) return path.failure();
    paths.push_back(std::move(*path));
  }
  return paths;
}

// E.g. ["a", "/b", "c"] joins to "/b/c"; an empty list gives an empty path.
fs::path joined(const std::vector<fs::path>& parts) {
  fs::path out;
  for (const auto& part : parts) out /= part;  // an absolute part starts afresh
  return out;
}

IpcReply resolve_directory(const ModuleCall& call) {
  auto code = modules::read_integer_arg(call.request, "directory");
  if (!code) return IpcReply::failure(code.error());
  auto folder = modules::base_folder(call.app, *code);
  if (!folder) return IpcReply::failure(folder.error());
  // `path` is optional: absent or null yields the folder itself. An absolute `path` replaces the
  // folder under operator/.
  auto below = modules::read_optional_arg(call.request, "path");
  if (!below) return IpcReply::failure(below.error());
  if (*below == nullptr) return IpcReply::value(path_text(*folder));
  if (!(*below)->is_string()) {
    return IpcReply::failure(invalid_args_text(call.request.command, "path", invalid_type_text(**below, "a string")));
  }
  auto below_path = path_arg(call.request, "path", (*below)->get_ref<const std::string&>());
  if (!below_path) return IpcReply::failure(below_path.error());
  return IpcReply::value(path_text(*folder / *below_path));
}

IpcReply join(const ModuleCall& call) {
  auto paths = read_paths(call.request);
  if (!paths) return IpcReply::failure(paths.error());
  return IpcReply::value(path_text(joined(*paths)));
}

IpcReply resolve(const ModuleCall& call) {
  auto paths = read_paths(call.request);
  if (!paths) return IpcReply::failure(paths.error());
  std::error_code error;
  auto here = fs::current_path(error);
  if (error) return IpcReply::failure(os_error_text(error));
  // The joined paths are resolved against the working folder; unlike join, the result is not put
  // into normal form here.
  return IpcReply::value(utf8_from_path(resolve_path(here, joined(*paths))));
}

// Wraps a body that needs one `path` argument: the string is read and converted before the body
// runs, and either step's failure becomes the reply.
template <class Body>
ModuleCommandSpec on_path(Body body) {
  return {[body](const ModuleCall& call) -> IpcReply {
    auto path = read_string_arg(call.request, "path");
    if (!path) return IpcReply::failure(path.error());
    auto as_path = path_arg(call.request, "path", *path);
    if (!as_path) return IpcReply::failure(as_path.error());
    return body(call.request, *as_path);
  }};
}

}  // namespace

Module path_module() {
  Module module;
  module.name = "path";
  module.commands["resolve_directory"] = {resolve_directory};
  module.commands["join"] = {join};
  module.commands["resolve"] = {resolve};
  module.commands["normalize"] =
      on_path([](const IpcRequest&, const fs::path& path) { return IpcReply::value(path_text(path)); });
  module.commands["is_absolute"] =
      on_path([](const IpcRequest&, const fs::path& path) { return IpcReply::value(path.is_absolute()); });
  module.commands["dirname"] = on_path([](const IpcRequest&, const fs::path& path) {
    // Normalising first makes "/a/b/" give "/a" rather than "/a/b"; a bare name such as "a" has no
    // parent and fails.
    fs::path parent = normal_path(path).parent_path();
    if (parent.empty()) return IpcReply::failure("the path has no parent folder");
    return IpcReply::value(utf8_from_path(parent));
  });
  module.commands["extname"] = on_path([](const IpcRequest&, const fs::path& path) {
    // extension() keeps its dot, which substr drops: "x.tar.gz" gives "gz", while a name such as
    // ".profile" has no extension and fails.
    std::string extension = utf8_from_path(normal_path(path).extension());
    if (extension.empty()) return IpcReply::failure("the path has no extension");
    return IpcReply::value(extension.substr(1));
  });
  module.commands["basename"] = on_path([](const IpcRequest& request, const fs::path& path) {
    std::string name = utf8_from_path(normal_path(path).filename());
    // A non-string `ext` is ignored rather than refused.
    auto ext = modules::read_optional_arg(request, "ext");
    if (!ext) return IpcReply::failure(ext.error());
    if (*ext != nullptr && (*ext)->is_string()) {
      const auto& suffix = (*ext)->get_ref<const std::string&>();
      // The suffix is cut only when the name is strictly longer, so "a.txt" with ext "a.txt" stays
      // whole and never becomes empty.
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        name.resize(name.size() - suffix.size());
      }
    }
    // Both an empty name and "/" count as having no file name.
    if (name.empty() || name == "/") return IpcReply::failure("the path has no file name");
    return IpcReply::value(name);
  });
  return module;
}

}  // namespace shell
