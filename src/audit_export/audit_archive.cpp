#include "audit_export/audit_archive.h"

#include <algorithm>
#include <filesystem>

#include "audit_export/export_room.h"
#include "audit_export/file_names.h"
#include "audit_export/stored_zip_writer.h"
#include "shell/file_identity.h"
#include "shell/file_read.h"
#include "shell/file_write.h"
#include "shell/path_scope.h"
#include "shell/path_text.h"

namespace quillmark {

namespace {

constexpr std::string_view kListHeader = "\xEF\xBB\xBF檔名,調劑日期,醫院名稱,病患姓名\r\n";

void append_row(std::string& list, const PlanEntry& entry) {
  const ExportItem& item = entry.item;
  list += csv_field(entry.entry_name);
  list += ',';
  list += csv_field(roc_compact_date(item.dispense_date));
  list += ',';
  list += csv_field(item.hospital.value_or(""));
  list += ',';
  // The patient name as the record holds it: not trimmed, not cleaned.
  list += csv_field(item.patient_name.value_or(""));
  list += "\r\n";
}

}  // namespace

std::string audit_list(const std::vector<PlanEntry>& plan) {
  std::string list(kListHeader);
  for (const PlanEntry& entry : plan) append_row(list, entry);
  return list;
}

std::uint64_t audit_archive_size(const std::vector<PlanEntry>& plan, const std::string& list) {
  std::vector<StoredEntrySize> entries;
  entries.reserve(plan.size() + 1);
  for (const PlanEntry& entry : plan) entries.push_back({entry.entry_name, entry.image_size});
  entries.push_back({kListEntryName, list.size()});
  return stored_zip_size(entries);
}

shell::Result<ExportResult> write_audit_archive(const std::vector<PlanEntry>& plan, const std::string& dest_path,
                                                const std::optional<shell::VolumeRoom>& room) {
  auto dest = shell::path_from_utf8(dest_path);
  if (!dest) return dest.failure();
  const std::string list = audit_list(plan);
  if (room) {
    if (auto fits = check_room(audit_archive_size(plan, list), *room); !fits) return fits.failure();
  }
  // The archive is built beside the destination and takes its place only when whole: a
  // failure on the way (a full disk, an image gone) leaves an earlier archive as it was.
  // Declared before the writer, the file outlives it.
  auto file = shell::ReplacingFileWriter::create(*dest);
  if (!file) return file.failure();
  auto writer = StoredZipWriter::over(*file);
  if (!writer) return writer.failure();
  StoredZipWriter& zip = **writer;
  // One buffer for the whole export, so memory stays at the largest image.
  shell::FileBuffer image;
  ExportResult result;
  for (const PlanEntry& entry : plan) {
    if (!shell::read_whole_file(entry.image, image)) return shell::fail(kImageUnreadableText);
    if (auto added = zip.add_entry(entry.entry_name, image.text()); !added) return added.failure();
    ++result.written;
  }
  if (auto added = zip.add_entry(kListEntryName, list); !added) return added.failure();
  if (auto finished = zip.finish(); !finished) return finished.failure();
  if (auto committed = file->commit(); !committed) return committed.failure();
  return result;
}

shell::Status check_destination(const shell::AppFolders& folders, const std::string& dest_path) {
  if (dest_path.find('\0') != std::string::npos) return shell::fail(kDestinationInvalidText);
  if (dest_path.empty()) return shell::success();  // fails at creation with the system's text
  auto dest = shell::path_from_utf8(dest_path);
  if (!dest) return shell::fail(kDestinationInvalidText);
  std::vector<shell::FileIdentity> own;
  for (const auto& folder : {folders.data, folders.config}) {
    // On Windows both are one folder; it is listed once.
    const auto identity = shell::file_identity(folder);
    if (identity && std::find(own.begin(), own.end(), *identity) != own.end()) continue;
    const auto below = shell::identities_below(folder);
    own.insert(own.end(), below.begin(), below.end());
  }
  std::sort(own.begin(), own.end());
  // What creating the destination reaches: the file itself when it is there, else the
  // nearest folder on its way that is. A dangling link is followed to where it points,
  // since creating through it would make its target.
  for (std::filesystem::path reached = shell::real_path(*dest);; reached = reached.parent_path()) {
    if (const auto identity = shell::file_identity(reached)) {
      if (std::binary_search(own.begin(), own.end(), *identity)) return shell::fail(kDestinationInAppFolderText);
      return shell::success();
    }
    if (reached == reached.parent_path()) return shell::success();
  }
}

shell::Result<ExportResult> export_audit_zip(const shell::Result<shell::AppFolders>& folders,
                                             const std::string& dest_path, const std::vector<ExportItem>& items) {
  if (items.empty()) return shell::fail(kNothingToExportText);
  if (!folders) return folders.failure();
  auto plan = plan_export(folders->data / "images", items);
  if (!plan) return plan.failure();
  if (auto destination = check_destination(*folders, dest_path); !destination) return destination.failure();
  std::optional<shell::VolumeRoom> room;
  if (auto dest = shell::path_from_utf8(dest_path)) room = destination_room(*dest);
  return write_audit_archive(*plan, dest_path, room);
}

}  // namespace quillmark
