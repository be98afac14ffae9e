#pragma once
// A throw-away data folder with an images/ folder, real image files copied into it, and
// an application handle that points at it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "audit_export/export_command.h"
#include "shell/app.h"
#include "shell/ipc.h"

namespace quillmark::testing {

// What a folder holds, by name and in order: a temporary file left behind shows here.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class ExportFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-export-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    data = root / "data";
    images = data / "images";
    std::filesystem::create_directories(images);
    app.folders = shell::AppFolders{data, root / "config"};
    dest = (root / "out.zip").string();
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // Copies one of the application's icons (real PNG files of different sizes) under `name`.
  std::string add_image(const std::string& name, const std::string& icon = "32x32.png") {
    std::filesystem::copy_file(std::filesystem::path(QUILLMARK_SOURCE_DIR) / "icons" / icon, images / name,
                               std::filesystem::copy_options::overwrite_existing);
    return name;
  }

  shell::IpcReply call(const shell::Json& arguments) {
    shell::IpcRequest request;
    request.command = "export_audit_zip";
    request.json = arguments;
    return run_export_audit_zip(app, request);
  }

  shell::IpcReply export_items(const shell::Json& items) { return call({{"destPath", dest}, {"items", items}}); }

  static shell::Json item(const std::string& image, const std::string& date, const shell::Json& hospital,
                          const shell::Json& patient) {
    return {{"image_path", image}, {"dispense_date", date}, {"hospital", hospital}, {"patient_name", patient}};
  }

  std::filesystem::path root, data, images;
  std::string dest;
  shell::AppHandle app;
};

}  // namespace quillmark::testing
