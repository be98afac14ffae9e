// Asset addresses serve files below images/ and inbox/ of the data folder only.
#include <gtest/gtest.h>

#include <fstream>

#include "devhost_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::percent_encode;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(AssetScope, ServesImagesAndInboxAndRefusesEverythingElse) {
  testing_support::DevhostProcess host;
  const fs::path data = host.data_dir();
  write(data / "images" / "slip.png", "png-bytes");
  write(data / "images" / "子" / "處方.jpg", "jpg-bytes");
  write(data / "images" / "\xFF.png", "not-text");
  write(data / "settings.json", "{\"settings\":{}}");
  write(data / "auth.json", "{}");
  write(host.config_dir() / "quillmark.db", "db");
  write(data.parent_path() / "elsewhere.txt", "x");
  // The inbox is emptied at start-up, so its file is written after the host runs.
  write(data / "inbox" / "phone.webp", "webp-bytes");

  struct Case {
    std::string path;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {(data / "images" / "slip.png").string(), 200, "png-bytes"},
      {(data / "images" / "子" / "處方.jpg").string(), 200, "jpg-bytes"},
      {(data / "inbox" / "phone.webp").string(), 200, "webp-bytes"},
      {(data / "settings.json").string(), 403, nullptr},
      {(data / "auth.json").string(), 403, nullptr},
      {(host.config_dir() / "quillmark.db").string(), 403, nullptr},
      {(data / "images" / ".." / "settings.json").string(), 403, nullptr},
      {(data / "images" / ".." / ".." / "elsewhere.txt").string(), 403, nullptr},
      {(data / "images").string(), 403, nullptr},
      {"images/slip.png", 403, nullptr},
      {(data / "images" / "missing.png").string(), 404, nullptr},
      // An address names a file by UTF-8 text: bytes that are not text name none, as on Windows.
      {(data / "images" / "\xFF.png").string(), 403, nullptr},
  };
  for (const auto& c : cases) {
    auto answer = host.get("/asset/" + percent_encode(c.path));
    EXPECT_EQ(answer.status, c.status) << c.path;
    if (c.body) EXPECT_EQ(answer.body, c.body) << c.path;
  }
  EXPECT_EQ(host.get("/asset/" + percent_encode((data / "images" / "slip.png").string())).content_type, "image/png");
}

}  // namespace
