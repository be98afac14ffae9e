/*
 * Turns a drag's URIs into regular local file paths and wraps them as one drop, each file with a
 * random id and a UTF-8 display name. The page then takes the files in two steps: one listing
 * marks the drop as listed, and each take by id removes that file. A file cannot be taken before
 * the listing, and neither step gives the same files twice.
 */
#include "dropped_files.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace shell {

namespace {

// The local path a file: URI names, or nothing for any other address.
std::optional<std::string> local_path_of(const std::string& uri) {
  gchar* host = nullptr;
  // Decodes the escapes and refuses what no path can hold (an escaped "/" or NUL).
  gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
  std::optional<std::string> out;
  bool local = host == nullptr || host[0] == '\0' || g_ascii_strcasecmp(host, "localhost") == 0;
  if (path != nullptr && local && g_path_is_absolute(path)) out = path;
  g_free(path);
  g_free(host);
  return out;
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file is kept, while a folder or a missing
  // path is left out.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string display_name_of(const std::string& path) {
  // Gives a UTF-8 name even when the path uses another file system encoding.
  gchar* name = g_filename_display_basename(path.c_str());
  std::string out = name;
  g_free(name);
  return out;
}

std::string new_id() {
  gchar* id = g_uuid_string_random();
  std::string out = id;
  g_free(id);
  return out;
}

}  // namespace

std::vector<std::string> local_files_of(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    auto path = local_path_of(uri);
    if (path && is_regular_file(*path)) paths.push_back(std::move(*path));
  }
  return paths;
}

FileDrop new_file_drop(const void* web_view, const std::vector<std::string>& paths) {
  FileDrop drop;
  drop.web_view = web_view;
  for (const auto& path : paths) drop.files.push_back({new_id(), path, display_name_of(path)});
  return drop;
}

std::string list_dropped_files(FileDrop& drop) {
  auto listing = nlohmann::json::array();
  // After the first call, every later listing is "[]", yet the files stay in the drop until they
  // are taken.
  if (!drop.listed) {
    for (const auto& file : drop.files) listing.push_back({{"id", file.id}, {"name", file.name}});
    drop.listed = true;
  }
  return listing.dump();
}

std::optional<DroppedFile> take_dropped_file(FileDrop& drop, std::string_view id) {
  // Until the listing is done, no id is accepted.
  if (!drop.listed) return std::nullopt;
  auto found = std::find_if(drop.files.begin(), drop.files.end(), [id](const DroppedFile& f) { return f.id == id; });
  if (found == drop.files.end()) return std::nullopt;
  DroppedFile file = std::move(*found);
  // Erasing the file makes a second fetch of the same id fail.
  drop.files.erase(found);
  return file;
}

}  // namespace shell
