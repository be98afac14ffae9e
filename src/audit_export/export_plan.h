#pragma once
// The planning pass of the audit export: every item checked and every entry name settled
// before anything is created.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audit_export/export_item.h"
#include "shell/result.h"

namespace quillmark {

inline constexpr const char* kImageMissingText = "原始圖檔遺失，請重新確認後再匯出";

struct PlanEntry {
  std::filesystem::path image;   // full path of the slip image
  std::uint64_t image_size = 0;  // as the planning pass found it
  std::string entry_name;
  ExportItem item;
};

// Whether `image_path` may name a file directly inside the images folder: not empty, no
// separator of either kind, its own last component, no drive prefix, no NUL.
bool is_bare_image_name(const std::string& image_path);

// Entry names in item order; reads only file metadata. Fails with kImageMissingText for
// the first item whose image is not a regular file in `images_dir`.
shell::Result<std::vector<PlanEntry>> plan_export(const std::filesystem::path& images_dir,
                                                  const std::vector<ExportItem>& items);

}  // namespace quillmark
