/*
 * Checks that a path, named relative to the data folder or absolutely, is resolved and then tested
 * against allow and deny patterns rooted at $APPDATA. Every case passes through resolve_path
 * before path_allowed. The cases with ".." therefore show that resolution happens before matching,
 * so a path that climbs back out of images/ is refused. path_matches is also exercised on its own
 * for a single '*'.
 */
#include "shell/path_scope.h"

#include <gtest/gtest.h>

namespace {

struct ScopeCase {
  const char* path;  // as the caller names it, relative to the data folder or absolute
  bool allowed;
};

// $APPDATA in each pattern is taken as this folder, passed as the last argument to the scope
// functions.
const std::filesystem::path data = "/home/u/.local/share/app.quillmark.desktop";

TEST(PathScope, AssetScopeCoversImagesAndInboxOnly) {
  const std::vector<std::string> allow = {"$APPDATA/images/**", "$APPDATA/inbox/**"};
  const ScopeCase cases[] = {
      {"images/a.png", true},
      {"images/sub/deeper/b.jpg", true},
      {"inbox/x.webp", true},
      {"images", false},  // the folder itself is not below it
      {"settings.json", false},
      {"auth.json", false},
      {"images/../settings.json", false},
      {"images/./../../app.quillmark.desktop/auth.json", false},
      {"imagesX/a.png", false},
      {"/home/u/.config/app.quillmark.desktop/quillmark.db", false},
      {"/home/u/.local/share/app.quillmark.desktop/images/ok.png", true},
      {"/home/u/.local/share/app.quillmark.desktop/images/../../other/images/x.png", false},
  };
  for (const auto& c : cases) {
    auto resolved = shell::resolve_path(data, c.path);
    // On failure the message shows both the path as given and what it resolved to.
    EXPECT_EQ(shell::path_allowed(resolved, allow, {}, data), c.allowed) << c.path << " -> " << resolved;
  }
}

TEST(PathScope, FolderPatternAdmitsTheFolderItselfOnlyWhenListed) {
  const std::vector<std::string> folder_and_below = {"$APPDATA", "$APPDATA/**"};
  const std::vector<std::string> below_only = {"$APPDATA/**"};
  auto folder = shell::resolve_path(data, "");
  auto file = shell::resolve_path(data, "images/a.png");
  EXPECT_TRUE(shell::path_allowed(folder, folder_and_below, {}, data));
  EXPECT_FALSE(shell::path_allowed(folder, below_only, {}, data));
  EXPECT_TRUE(shell::path_allowed(file, below_only, {}, data));
  EXPECT_FALSE(shell::path_allowed(file, {}, {}, data));
  // A deny pattern covering the file wins over an allow that also covers it.
  EXPECT_FALSE(shell::path_allowed(file, below_only, {"$APPDATA/images/**"}, data));
  // A sibling whose name begins like the data folder is outside it.
  auto sibling = shell::resolve_path(data, "../app.quillmark.desktop-evil/x");
  // As text, ".../app.quillmark.desktop-evil/x" begins with the data folder's path, so the
  // expected false requires comparing whole components rather than a string prefix.
  EXPECT_FALSE(shell::path_allowed(sibling, folder_and_below, {}, data));
}

TEST(PathScope, SingleStarStaysWithinOneComponent) {
  EXPECT_TRUE(shell::path_matches("/d/a.png", "$APPDATA/*.png", "/d"));
  EXPECT_FALSE(shell::path_matches("/d/x/a.png", "$APPDATA/*.png", "/d"));
}

}  // namespace
