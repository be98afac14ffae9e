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

namespace quillmark {

struct InboxEntry {
  std::string filename;  // UTF-8, invalid sequences replaced
  std::uint64_t size = 0;
  std::string uploaded_at;  // "%Y-%m-%dT%H:%M:%SZ" in UTC
};

shell::Json inbox_entry_json(const InboxEntry& entry);

// Removes the regular files directly in `inbox`; sub-folders stay. Failures are skipped.
void clear_inbox(const std::filesystem::path& inbox);

// The canonical path of the regular file `name` directly in `inbox`, or nothing when the
// name is not a bare file name of it.
std::optional<std::filesystem::path> resolve_inbox_file(const std::filesystem::path& inbox, std::string_view name);

// The regular files of `inbox`, oldest modification first (whole seconds; ties keep the
// folder's order). An unreadable folder lists as empty.
std::vector<InboxEntry> list_inbox(const std::filesystem::path& inbox);

// Seconds since 1970 in UTC as "%Y-%m-%dT%H:%M:%SZ"; empty when no calendar date fits.
std::string format_utc_seconds(std::int64_t seconds);

}  // namespace quillmark
