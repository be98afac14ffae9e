#include "audit_export/audit_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "audit_export/file_names.h"
#include "audit_export/stored_zip_writer.h"
#include "shell/path_scope.h"

namespace quillmark {

namespace {

constexpr std::string_view kListHeader = "\xEF\xBB\xBF檔名,調劑日期,醫院名稱,病患姓名\r\n";

// One growing buffer for the whole export, so memory stays at the largest image and
// nothing is zero-filled before each read.
class ImageBuffer {
 public:
  std::uint8_t* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }

  // Reads the whole file, however its size changes between stat and read.
  bool read_file(const std::filesystem::path& path) {
    size_ = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok) reserve(static_cast<std::size_t>(info.st_size) + 1);
    while (ok) {
      if (size_ == capacity_) reserve(capacity_ * 2);
      const ssize_t got = ::read(fd, bytes_.get() + size_, capacity_ - size_);
      if (got == 0) break;
      if (got < 0) {
        ok = errno == EINTR;
        continue;
      }
      size_ += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return ok;
  }

 private:
  void reserve(std::size_t wanted) {
    if (wanted <= capacity_) return;
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
    std::copy_n(bytes_.get(), size_, grown.get());
    bytes_ = std::move(grown);
    capacity_ = wanted;
  }

  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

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

shell::Result<ExportResult> write_audit_archive(const std::vector<PlanEntry>& plan, const std::string& dest_path) {
  auto writer = StoredZipWriter::create(dest_path);
  if (!writer) return writer.failure();
  StoredZipWriter& zip = **writer;
  std::string list(kListHeader);
  ImageBuffer image;
  ExportResult result;
  for (const PlanEntry& entry : plan) {
    if (!image.read_file(entry.image)) return shell::fail(kImageUnreadableText);
    if (auto started = zip.start_entry(entry.entry_name); !started) return started.failure();
    if (auto written = zip.write(image.data(), image.size()); !written) return written.failure();
    append_row(list, entry);
    ++result.written;
  }
  if (auto started = zip.start_entry(kListEntryName); !started) return started.failure();
  if (auto written = zip.write(reinterpret_cast<const std::uint8_t*>(list.data()), list.size()); !written) {
    return written.failure();
  }
  if (auto finished = zip.finish(); !finished) return finished.failure();
  return result;
}

shell::Status check_destination(const shell::AppFolders& folders, const std::string& dest_path) {
  if (dest_path.find('\0') != std::string::npos) return shell::fail(kDestinationInvalidText);
  if (dest_path.empty()) return shell::success();  // fails at creation with the system's text
  const std::filesystem::path dest = shell::real_path(dest_path);
  for (const auto& folder : {folders.data, folders.config}) {
    const std::filesystem::path own = shell::real_path(folder);
    if (std::mismatch(own.begin(), own.end(), dest.begin(), dest.end()).first == own.end()) {
      return shell::fail(kDestinationInAppFolderText);
    }
  }
  return shell::success();
}

shell::Result<ExportResult> export_audit_zip(const shell::Result<shell::AppFolders>& folders,
                                             const std::string& dest_path, const std::vector<ExportItem>& items) {
  if (items.empty()) return shell::fail(kNothingToExportText);
  if (!folders) return folders.failure();
  auto plan = plan_export(folders->data / "images", items);
  if (!plan) return plan.failure();
  if (auto destination = check_destination(*folders, dest_path); !destination) return destination.failure();
  return write_audit_archive(*plan, dest_path);
}

}  // namespace quillmark
