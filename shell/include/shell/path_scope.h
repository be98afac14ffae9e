#pragma once
// The one matcher of allowed paths, shared by the file commands and the asset protocol.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// `path` made absolute against `base` and resolved lexically: no "." or ".." left.
std::filesystem::path resolve_path(const std::filesystem::path& base, const std::filesystem::path& path);

// Does the resolved absolute `path` match `pattern`? "$APPDATA" in the pattern stands
// for `app_data`; "**" matches any depth of folders and files, "*" any run of
// characters within one component.
bool path_matches(const std::filesystem::path& path, std::string_view pattern, const std::filesystem::path& app_data);

// `path` with every symbolic link along it followed, a dangling one at its end
// included: the file that opening or creating it would reach. The part that does not
// exist is kept as written.
std::filesystem::path real_path(const std::filesystem::path& path);

// Allowed when some allow pattern matches and no deny pattern does, both for `path`
// and for the file that it reaches through symbolic links (against the data folder's
// own real place). A path holding NUL is never allowed.
bool path_allowed(const std::filesystem::path& path, const std::vector<std::string>& allow,
                  const std::vector<std::string>& deny, const std::filesystem::path& app_data);

}  // namespace shell
