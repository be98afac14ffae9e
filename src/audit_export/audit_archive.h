#pragma once
// The audit export as a whole: plan, then the archive of images and the list.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audit_export/export_item.h"
#include "audit_export/export_plan.h"
#include "shell/folders.h"
#include "shell/result.h"
#include "shell/volume_room.h"

namespace quillmark {

inline constexpr const char* kNothingToExportText = "沒有可匯出的處方箋";
inline constexpr const char* kImageUnreadableText = "原始圖檔讀取失敗";
inline constexpr const char* kListEntryName = "處方箋清單.csv";
inline constexpr const char* kDestinationInvalidText = "匯出檔的路徑無效，請重新選擇存放位置";
inline constexpr const char* kDestinationInAppFolderText = "匯出檔不能存放在本程式的資料夾內，請選擇其他位置";

struct ExportResult {
  std::uint64_t written = 0;
};

// The list entry: its header, then one row per planned image.
std::string audit_list(const std::vector<PlanEntry>& plan);

// The exact size of the archive of `plan` with `list` as its last entry.
std::uint64_t audit_archive_size(const std::vector<PlanEntry>& plan, const std::string& list);

// Writes every planned image, then the list, one image in memory at a time, into a new
// file that replaces `dest_path` once the archive is whole. With the destination's `room`
// known, an archive that does not fit there is refused before anything is created. After
// a failure nothing of it is left, and a file that was at `dest_path` is as it was.
shell::Result<ExportResult> write_audit_archive(const std::vector<PlanEntry>& plan, const std::string& dest_path,
                                                const std::optional<shell::VolumeRoom>& room);

// Refuses a destination holding NUL, and one that is, by file identity, the data or
// configuration folder or a file or folder below them (through any link, hard link,
// junction or case of the name), or that would be created in one of those folders:
// creating it would empty the database, an image or a store file.
shell::Status check_destination(const shell::AppFolders& folders, const std::string& dest_path);

// The whole command: the empty list is refused first, then an unknown data folder with
// the resolver's text, then the plan, then the destination and the room it offers; only
// then is anything created.
shell::Result<ExportResult> export_audit_zip(const shell::Result<shell::AppFolders>& folders,
                                             const std::string& dest_path, const std::vector<ExportItem>& items);

}  // namespace quillmark
