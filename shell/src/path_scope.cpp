#include "shell/path_scope.h"

#include <deque>

#include "shell/path_text.h"

namespace shell {

namespace fs = std::filesystem;

fs::path resolve_path(const fs::path& base, const fs::path& path) {
  fs::path absolute = path.is_absolute() ? path : base / path;
  fs::path resolved = absolute.lexically_normal();
  // "/a/b/" and "/a/b" name the same place.
  if (!resolved.has_filename() && resolved.has_parent_path() && resolved != resolved.root_path()) {
    resolved = resolved.parent_path();
  }
  return resolved;
}

namespace {

// Glob over whole paths: "**" spans separators, "*" stays within one component.
bool glob_match(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.substr(0, 2) == "**") {
    auto rest = pattern.substr(2);
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (glob_match(rest, text.substr(i))) return true;
    }
    return false;
  }
  if (pattern[0] == '*') {
    auto rest = pattern.substr(1);
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (glob_match(rest, text.substr(i))) return true;
      if (i < text.size() && text[i] == '/') break;
    }
    return false;
  }
  if (text.empty() || pattern[0] != text[0]) return false;
  return glob_match(pattern.substr(1), text.substr(1));
}

}  // namespace

bool path_matches(const fs::path& path, std::string_view pattern, const fs::path& app_data) {
  std::string text = generic_utf8_from_path(path);
  std::string_view rest = pattern;
  const std::string_view variable = "$APPDATA";
  if (rest.rfind(variable, 0) == 0) {
    // The data folder is a place, not a pattern: a "*" in its name (from
    // XDG_DATA_HOME, say) must not widen the scope to other folders.
    std::string folder = generic_utf8_from_path(resolve_path(app_data, ""));
    if (text.compare(0, folder.size(), folder) != 0) return false;
    text.erase(0, folder.size());
    rest.remove_prefix(variable.size());
  }
  // "<folder>/**" names what lies below the folder, never the folder itself.
  if (rest.size() >= 3 && rest.substr(rest.size() - 3) == "/**") {
    auto folder_part = rest.substr(0, rest.size() - 3);
    if (text.size() <= folder_part.size() + 1) return false;
  }
  return glob_match(rest, text);
}

fs::path real_path(const fs::path& path) {
  // The same bound on links followed as the system's own.
  constexpr int kMaxLinks = 40;
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  const fs::path relative = absolute.relative_path();
  std::deque<fs::path> rest(relative.begin(), relative.end());
  fs::path reached = absolute.root_path();
  int links = 0;
  while (!rest.empty()) {
    fs::path part = std::move(rest.front());
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      reached = reached.parent_path();
      continue;
    }
    fs::path next = reached / part;
    if (links < kMaxLinks && fs::is_symlink(fs::symlink_status(next, error))) {
      fs::path target = fs::read_symlink(next, error);
      if (!error) {
        ++links;
        const fs::path target_parts = target.relative_path();
        rest.insert(rest.begin(), target_parts.begin(), target_parts.end());
        if (target.is_absolute()) reached = target.root_path();
        continue;
      }
    }
    reached = std::move(next);
  }
  return reached;
}

namespace {

bool lexically_allowed(const fs::path& path, const std::vector<std::string>& allow,
                       const std::vector<std::string>& deny, const fs::path& app_data) {
  for (const auto& pattern : deny) {
    if (path_matches(path, pattern, app_data)) return false;
  }
  for (const auto& pattern : allow) {
    if (path_matches(path, pattern, app_data)) return true;
  }
  return false;
}

}  // namespace

bool path_allowed(const fs::path& path, const std::vector<std::string>& allow, const std::vector<std::string>& deny,
                  const fs::path& app_data) {
  // The system reads a path only up to a NUL: what it would open is not what was matched.
  if (path.native().find('\0') != std::string::npos) return false;
  if (!lexically_allowed(path, allow, deny, app_data)) return false;
  // A link below the data folder may lead anywhere: what it reaches must be in scope too.
  return lexically_allowed(real_path(path), allow, deny, real_path(app_data));
}

}  // namespace shell
