#pragma once
// What the hardening tests share: a throw-away home for the loopback host and the
// reading of its replies.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "devhost_process.h"

namespace hardening {

namespace fs = std::filesystem;
using shell::Json;
using testing_support::TempHome;

inline std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_all(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline Json body_of(const testing_support::HttpAnswer& answer) { return Json::parse(answer.body, nullptr, false); }

// The rejection text of a failed call, or a note that it did not fail.
inline std::string rejection(const testing_support::HttpAnswer& answer) {
  Json body = body_of(answer);
  if (answer.status != 400 || !body.is_string())
    return "(no rejection: " + std::to_string(answer.status) + " " + answer.body + ")";
  return body.get<std::string>();
}

}  // namespace hardening
