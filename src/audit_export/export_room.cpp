#include "audit_export/export_room.h"

#include <fmt/format.h>

#include <system_error>

#include "shell/path_scope.h"

namespace quillmark {

namespace {

constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
constexpr std::uint64_t kGigabyte = std::uint64_t{1} << 30;

// Rounded up to a tenth, so that a size just past a limit never reads as the limit; a
// whole number without ".0".
std::string gigabytes_text(std::uint64_t bytes) {
  // Archives stay far below the 1.8e18 bytes at which ten times the size overflows.
  const std::uint64_t tenths = (bytes * 10 + kGigabyte - 1) / kGigabyte;
  if (tenths % 10 == 0) return fmt::format("{}", tenths / 10);
  return fmt::format("{}.{}", tenths / 10, tenths % 10);
}

}  // namespace

std::optional<shell::VolumeRoom> destination_room(const std::filesystem::path& dest) {
  // Where the file is made: a link to the destination is followed, as the writer does.
  const std::filesystem::path target = shell::real_path(dest);
  std::error_code error;
  const auto status = std::filesystem::status(target, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return std::nullopt;
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  auto room = shell::volume_room(folder);
  if (!room) return std::nullopt;
  return *room;
}

shell::Status check_room(std::uint64_t archive_size, const shell::VolumeRoom& room) {
  if (room.largest_file && archive_size > *room.largest_file) {
    return shell::fail(
        fmt::format("匯出檔案約 {} GB，超過目的地磁碟（{}）單一檔案上限 {} GB，請改存到其他磁碟或分批匯出",
                    gigabytes_text(archive_size), room.file_system, gigabytes_text(*room.largest_file + 1)));
  }
  if (archive_size > room.free_bytes) {
    // Needed rounded up, free rounded down: the two never read the same.
    return shell::fail(fmt::format("目的地磁碟空間不足：需要 {} MB，只剩 {} MB",
                                   archive_size / kMegabyte + (archive_size % kMegabyte != 0 ? 1 : 0),
                                   room.free_bytes / kMegabyte));
  }
  return shell::success();
}

}  // namespace quillmark
