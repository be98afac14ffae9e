#pragma once
// The files of one drop from another program, kept for the page to take once.
//
// WebKitGTK hands the page a drop of files from another program as a link whose address
// it hides, without the files. The window keeps the local files of such a drop here; the
// page lists them once and fetches each once, then gets the drop again with the files.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct DroppedFile {
  std::string id;    // names the file in the page's one fetch of it
  std::string path;  // in the file system's encoding
  std::string name;  // the file's own name as UTF-8, what the page's File is called
};

struct FileDrop {
  const void* web_view = nullptr;  // the view that took the drop; only its page may take the files
  std::vector<DroppedFile> files;
  bool listed = false;
};

// The regular local files that a drag's text/uri-list names, in their order: file: URIs
// with no host or "localhost", decoded; any other address, a folder or a missing file is
// left out.
std::vector<std::string> local_files_of(const std::vector<std::string>& uris);

// A drop of `paths` on `web_view`, each file with an id of its own.
FileDrop new_file_drop(const void* web_view, const std::vector<std::string>& paths);

// The drop's files for the page, as JSON [{"id": ..., "name": ...}, ...]; the files of a
// drop are listed once, later listings are empty.
std::string list_dropped_files(FileDrop& drop);

// The listed file with `id`, taken out of the drop: each is fetched once.
std::optional<DroppedFile> take_dropped_file(FileDrop& drop, std::string_view id);

}  // namespace shell
