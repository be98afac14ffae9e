// A symbolic link below the data folder does not open the way to files outside it, for
// the file commands or the asset addresses; NUL in an asset address is refused.
#include <gtest/gtest.h>

#include "hardening_support.h"

namespace {

using namespace hardening;
using testing_support::DevhostProcess;
using testing_support::percent_encode;

class ScopeLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    host = std::make_unique<DevhostProcess>(home.path);
    data = host->data_dir();
    outside = home.path / "outside";
    write_all(outside / "secret.txt", "outside secret");
    write_all(data / "images" / "slip.jpg", "slip bytes");
    fs::create_symlink(outside / "secret.txt", data / "images" / "link.jpg");
    fs::create_symlink(outside, data / "images" / "dir");
    fs::create_symlink(outside / "made.txt", data / "images" / "dangling.jpg");
    fs::create_symlink("slip.jpg", data / "images" / "alias.jpg");  // stays inside
  }

  testing_support::HttpAnswer fs_call(const std::string& command, const std::string& path, Json options = {}) {
    options["baseDir"] = 14;
    return host->call("plugin:fs|" + command, {{"path", path}, {"options", options}});
  }

  testing_support::HttpAnswer write(const std::string& path, const std::string& bytes) {
    return host->call_raw("plugin:fs|write_file", bytes,
                          {{"path", percent_encode(path)}, {"options", R"({"baseDir":14})"}});
  }

  testing_support::HttpAnswer asset(const std::string& encoded_path) { return host->get("/asset/" + encoded_path); }

  TempHome home{"quillmark-links"};
  std::unique_ptr<DevhostProcess> host;
  fs::path data, outside;
};

TEST_F(ScopeLinks, FileCommandsDoNotFollowLinksOut) {
  for (const std::string path : {"images/link.jpg", "images/dir/secret.txt"}) {
    EXPECT_EQ(rejection(fs_call("read_file", path)).rfind("forbidden path: ", 0), 0u) << path;
    EXPECT_EQ(rejection(fs_call("exists", path)).rfind("forbidden path: ", 0), 0u) << path;
    EXPECT_EQ(rejection(write(path, "overwritten")).rfind("forbidden path: ", 0), 0u) << path;
    EXPECT_EQ(rejection(fs_call("remove", path)).rfind("forbidden path: ", 0), 0u) << path;
  }
  for (const std::string path : {"images/dangling.jpg", "images/dir/made.txt"}) {
    EXPECT_EQ(rejection(write(path, "planted")).rfind("forbidden path: ", 0), 0u) << path;
  }
  EXPECT_EQ(rejection(fs_call("mkdir", "images/dir/sub", {{"recursive", true}})).rfind("forbidden path: ", 0), 0u);

  EXPECT_EQ(read_all(outside / "secret.txt"), "outside secret");
  EXPECT_FALSE(fs::exists(outside / "made.txt"));
  EXPECT_FALSE(fs::exists(outside / "sub"));

  // A link that stays inside the scope works as before.
  auto inside = fs_call("read_file", "images/alias.jpg");
  EXPECT_EQ(inside.status, 200);
  EXPECT_EQ(inside.body, "slip bytes");
}

TEST_F(ScopeLinks, AssetAddressesDoNotFollowLinksOutOrStopAtNul) {
  const std::string images = (data / "images").string();
  EXPECT_EQ(asset(percent_encode(images + "/link.jpg")).status, 403);
  EXPECT_EQ(asset(percent_encode(images + "/dir/secret.txt")).status, 403);
  EXPECT_EQ(asset(percent_encode(images + "/slip.jpg") + "%00.html").status, 403);

  auto served = asset(percent_encode(images + "/alias.jpg"));
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, "slip bytes");
  EXPECT_EQ(served.content_type, "image/jpeg");
}

}  // namespace
