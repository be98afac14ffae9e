/*
 * Lists, checks and empties the flat folder of uploaded files. Every filesystem call takes a
 * std::error_code, so an unreadable folder, a vanished file or a failing stat is skipped rather
 * than thrown. Listing pairs each regular file with its modification time in whole seconds, sorts
 * on that number and renders it with format_utc_seconds. Name lookups accept only a single bare
 * component and then compare canonical paths, so the answer is always a regular file whose real
 * parent is the inbox itself.
 */
#include "phone_upload/inbox.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "phone_upload/text.h"
#include "shell/file_identity.h"
#include "shell/path_text.h"
#include "shell/sys_error.h"

namespace quillmark {

namespace fs = std::filesystem;

namespace {

// is_regular_file follows links, so a link to a regular file counts; with the error_code overload
// a broken link or an unreadable entry gives false instead of throwing.
bool is_regular_file_following_links(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Whole seconds since 1970, 0 for anything earlier.
std::int64_t unix_seconds(fs::file_time_type time) {
  // file_clock::to_sys turns the file time into system time; duration_cast truncates toward zero,
  // so 1.7 s gives 1, and any negative count is clamped to 0.
  const auto since_epoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : seconds;
}

}  // namespace

shell::Json inbox_entry_json(const InboxEntry& entry) {
  shell::Json json = shell::Json::object();
  json["filename"] = entry.filename;
  json["size"] = entry.size;
  json["uploaded_at"] = entry.uploaded_at;
  return json;
}

void clear_inbox(const fs::path& inbox) {
  // Listing through a link would empty whatever folder it leads to.
  if (shell::is_link(inbox)) return;
  std::error_code error;
  fs::directory_iterator entries(inbox, error);
  if (error) return;
  // increment(error) is used instead of ++ so a failing step shows up in `error` and ends the loop
  // instead of throwing.
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    const fs::path path = entries->path();
    // Sub-folders and links to folders fail this test and stay; fs::remove on a link removes the
    // link itself.
    if (is_regular_file_following_links(path)) {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  }
}

shell::Status replace_link_with_folder(const fs::path& folder) {
  if (!shell::is_link(folder)) return shell::success();
  // The failure from remove_link is passed back as it is.
  if (auto removed = shell::remove_link(folder); !removed) return removed;
  std::error_code error;
  fs::create_directory(folder, error);
  if (error) return shell::fail(shell::os_error_text(error));
  return shell::success();
}

std::optional<fs::path> resolve_inbox_file(const fs::path& inbox, std::string_view name) {
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return std::nullopt;
  // No file name holds a NUL; the system calls below would stop reading the name there.
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  const auto utf8_path = shell::path_from_utf8(name);
  if (!utf8_path) return std::nullopt;
  const fs::path& as_path = *utf8_path;
  // filename() != as_path rejects anything of more than one component; "." and ".." are rejected
  // by name.
  if (name.empty() || name == "." || name == ".." || as_path.has_root_name() || as_path.has_root_directory() ||
      as_path.filename() != as_path) {
    return std::nullopt;
  }
  std::error_code error;
  // Both sides are canonical, so a link in the inbox that leads outside it resolves to another
  // parent and is refused. A name that does not exist makes canonical fail, which also gives
  // nothing.
  const fs::path canonical_inbox = fs::canonical(inbox, error);
  if (error) return std::nullopt;
  const fs::path canonical_file = fs::canonical(canonical_inbox / as_path, error);
  if (error) return std::nullopt;
  if (!canonical_file.has_parent_path() || canonical_file.parent_path() != canonical_inbox) return std::nullopt;
  if (!is_regular_file_following_links(canonical_file)) return std::nullopt;
  return canonical_file;
}

std::vector<InboxEntry> list_inbox(const fs::path& inbox) {
  // The numeric key is kept next to its entry so that sorting never has to read the formatted time
  // back.
  struct Keyed {
    std::int64_t key;
    InboxEntry entry;
  };
  std::vector<Keyed> found;
  std::error_code error;
  fs::directory_iterator entries(inbox, error);
  if (error) return {};
  for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) break;
    const fs::path path = entries->path();
    if (!is_regular_file_following_links(path)) continue;
    std::error_code metadata_error;
    const std::uintmax_t size = fs::file_size(path, metadata_error);
    // A file that vanishes between the listing and the stat is left out.
    if (metadata_error) continue;
    const fs::file_time_type modified = fs::last_write_time(path, metadata_error);
    if (metadata_error) continue;
    const std::int64_t key = unix_seconds(modified);
    found.push_back({key, {utf8_lossy(shell::utf8_from_path(path.filename())), size, format_utc_seconds(key)}});
  }
  // stable_sort keeps the folder's own order among files modified in the same second.
  std::stable_sort(found.begin(), found.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::vector<InboxEntry> listing;
  listing.reserve(found.size());
  for (auto& keyed : found) listing.push_back(std::move(keyed.entry));
  return listing;
}

std::string format_utc_seconds(std::int64_t seconds) {
  using namespace std::chrono;
  // Example: 90061 seconds floors to day 1, 1970-01-02, and leaves 3661 seconds, 01:01:01, giving
  // "1970-01-02T01:01:01Z".
  const sys_seconds instant{std::chrono::seconds(seconds)};
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  if (!date.ok()) return {};
  const hh_mm_ss time{instant - day};
  const int year = static_cast<int>(date.year());
  // {:04} pads years below 1000, so 800 becomes "0800"; years above 9999 get a leading "+".
  return fmt::format("{}{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year > 9999 ? "+" : "", year,
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

}  // namespace quillmark
