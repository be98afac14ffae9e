// The window shows the table built into the executable, which must equal the built
// interface byte for byte, with each file's content type.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "devhost_process.h"
#include "shell/embedded_files.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Asks the host for every regular file of the built interface by its relative path, and expects
// the same bytes and the content type the shared lookup gives.
TEST(InterfaceFiles, EveryBuiltFileIsServedByteForByte) {
  const fs::path dist = QUILLMARK_INTERFACE_DIR;
  ASSERT_TRUE(fs::is_directory(dist)) << "build the interface first: " << dist;
  testing_support::DevhostProcess host;
  int files = 0;
  bool saw_script = false, saw_woff2 = false, saw_favicon = false;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Example: dist/assets/app.js becomes the key "/assets/app.js"; generic_string keeps forward
    // slashes on any platform.
    std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
    auto answer = host.get(key);
    EXPECT_EQ(answer.status, 200) << key;
    EXPECT_EQ(answer.content_type, shell::content_type_for(key)) << key;
    EXPECT_TRUE(answer.body == read_file(entry.path())) << key << " differs from the built file";
    saw_script |= key.ends_with(".js");
    saw_woff2 |= key.ends_with(".woff2");
    saw_favicon |= key == "/favicon.ico";
    if (key.ends_with(".js")) {
      EXPECT_EQ(answer.content_type, "text/javascript");
    }
  }
  // At least five files, including a script, a font and the icon, show that the walk found a real
  // build.
  EXPECT_GE(files, 5);
  EXPECT_TRUE(saw_script && saw_woff2 && saw_favicon);

  auto page = host.get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, read_file(dist / "index.html"));
  // Lookups are exact.
  EXPECT_EQ(host.get("/INDEX.html").status, 404);
  // A name one letter short is not served, so no suffix guessing happens.
  EXPECT_EQ(host.get("/index.htm").status, 404);
}

}  // namespace
