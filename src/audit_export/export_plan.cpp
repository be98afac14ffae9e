#include "audit_export/export_plan.h"

#include <cstdint>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "audit_export/file_names.h"
#include "shell/path_text.h"

namespace quillmark {

namespace {

constexpr const char* kUnnamedPatient = "未命名";

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct FoundImage {
  std::filesystem::path path;
  std::uint64_t size = 0;
};

// The image's file and its size, if `image_path` is a bare name that the folder holds.
std::optional<FoundImage> existing_image(const std::filesystem::path& images_dir, const std::string& image_path) {
  if (!is_bare_image_name(image_path)) return std::nullopt;
  auto name = shell::path_from_utf8(image_path);
  if (!name) return std::nullopt;
  std::filesystem::path image = images_dir / *name;
  std::error_code error;
  // Follows links; a folder or a broken link is not an image.
  if (!std::filesystem::is_regular_file(image, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(image, error);
  if (error) return std::nullopt;
  return FoundImage{std::move(image), size};
}

std::string date_part(const std::string& dispense_date) {
  std::string converted = roc_compact_date(dispense_date);
  if (converted == dispense_date) return sanitize_file_name(converted);
  return converted;
}

std::string name_part(const std::optional<std::string>& patient_name) {
  if (!patient_name || trim_white_space(*patient_name).empty()) return kUnnamedPatient;
  return std::string(trim_white_space(sanitize_file_name(*patient_name)));
}

}  // namespace

bool is_bare_image_name(const std::string& image_path) {
  if (image_path.empty() || image_path == "." || image_path == "..") return false;
  if (image_path.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return false;
  // "C:x.jpg" is relative to a drive's current folder, not a name inside ours.
  if (image_path.size() >= 2 && is_ascii_letter(image_path[0]) && image_path[1] == ':') return false;
  return true;
}

shell::Result<std::vector<PlanEntry>> plan_export(const std::filesystem::path& images_dir,
                                                  const std::vector<ExportItem>& items) {
  std::vector<PlanEntry> plan;
  plan.reserve(items.size());
  // Keyed on the stem alone: the same stem with another extension continues the numbering.
  std::unordered_map<std::string, std::uint32_t> stem_counter;
  for (const ExportItem& item : items) {
    auto image = existing_image(images_dir, item.image_path);
    if (!image) return shell::fail(kImageMissingText);
    const std::string stem = date_part(item.dispense_date) + name_part(item.patient_name);
    const std::string extension = entry_extension(item.image_path);
    std::uint32_t& count = stem_counter[stem];
    std::string entry_name = count == 0 ? stem + extension : stem + "-" + std::to_string(count) + extension;
    ++count;
    plan.push_back(PlanEntry{std::move(image->path), image->size, std::move(entry_name), item});
  }
  return plan;
}

}  // namespace quillmark
