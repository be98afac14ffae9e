#pragma once
// Small helpers of the Windows tests: values the test script read from outside the
// program, and a scratch folder under the prefix's own temporary folder.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace quillmark::windows_tests {

inline std::string from_script(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A fresh folder, removed with everything in it when the value goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quillmark::windows_tests
