#pragma once
// The inbox folder: a flat folder of uploaded photos that the interface lists, reads and
// removes by bare file name.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ipc.h"
#include "shell/result.h"

namespace quillmark {

struct InboxEntry {
  std::string filename;  // UTF-8, invalid sequences replaced
  std::uint64_t size = 0;
  std::string uploaded_at;  // "%Y-%m-%dT%H:%M:%SZ" in UTC
};

shell::Json inbox_entry_json(const InboxEntry& entry);

// Removes the regular files directly in `inbox` (a link to a file goes itself, never its
// target); sub-folders stay. An inbox that is itself a link is not looked into. Failures
// are skipped.
void clear_inbox(const std::filesystem::path& inbox);

// Where a link or junction stands in place of the folder `folder`, removes the link
// (never what it leads to) and makes an empty real folder there. A real folder, or
// nothing at all, stays as it is. Fails with the system's text.
shell::Status replace_link_with_folder(const std::filesystem::path& folder);

// The canonical path of the regular file `name` directly in `inbox`, or nothing when the
// name is not a bare file name of it.
std::optional<std::filesystem::path> resolve_inbox_file(const std::filesystem::path& inbox, std::string_view name);

// The regular files of `inbox`, oldest modification first (whole seconds; ties keep the
// folder's order). An unreadable folder lists as empty.
std::vector<InboxEntry> list_inbox(const std::filesystem::path& inbox);

// Seconds since 1970 in UTC as "%Y-%m-%dT%H:%M:%SZ"; empty when no calendar date fits.
std::string format_utc_seconds(std::int64_t seconds);

}  // namespace quillmark
