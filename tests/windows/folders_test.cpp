// The per-user folders from the known folders, and the path scope over Windows paths.
#include "shell/folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/local_app_data.h"
#include "platform/windows/win32.h"
#include "shell/path_scope.h"

namespace shell {
namespace {

// This name ends every expected folder path below.
constexpr std::string_view kIdentifier = "app.quillmark.desktop";

// The buffer holds MAX_PATH characters plus the terminator. A longer value makes
// GetEnvironmentVariableW return the size it needs, which is above MAX_PATH, so the result is
// empty; a missing variable returns 0 and also gives empty.
std::wstring environment(const wchar_t* name) {
  wchar_t value[MAX_PATH + 1] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH + 1);
  return std::wstring(value, length <= MAX_PATH ? length : 0);
}

// Data and config share one folder, written with backslashes only and starting with a drive
// letter, colon and backslash, and it must match both the profile's Roaming path and APPDATA.
TEST(Folders, AreTheRoamingApplicationDataOfTheUserProfile) {
  const auto folders = app_folders(kIdentifier);
  ASSERT_TRUE(folders) << folders.error();
  EXPECT_EQ(folders->data, folders->config);

  const std::wstring data = folders->data.native();
  EXPECT_EQ(data.find(L'/'), std::wstring::npos) << folders->data.string();
  const std::wstring profile = environment(L"USERPROFILE");
  ASSERT_FALSE(profile.empty());
  EXPECT_EQ(data, profile + L"\\AppData\\Roaming\\app.quillmark.desktop");
  EXPECT_EQ(data, environment(L"APPDATA") + L"\\app.quillmark.desktop");
  EXPECT_TRUE(data.size() > 3 && data[1] == L':' && data[2] == L'\\') << folders->data.string();
}

TEST(Folders, TheWebViewsDataIsInTheLocalNotTheRoamingFolder) {
  const auto local = platform::local_app_data_folder(kIdentifier);
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(local->native(), environment(L"LOCALAPPDATA") + L"\\app.quillmark.desktop");
  EXPECT_EQ(local->native(), environment(L"USERPROFILE") + L"\\AppData\\Local\\app.quillmark.desktop");
  const auto folders = app_folders(kIdentifier);
  ASSERT_TRUE(folders) << folders.error();
  EXPECT_NE(local->native(), folders->data.native());
}

TEST(PathScope, AdmitsOnlyTheAssetFoldersOfTheDataFolder) {
  const auto folders = app_folders(kIdentifier);
  ASSERT_TRUE(folders) << folders.error();
  const std::filesystem::path data = folders->data;
  const std::wstring d = data.native();
  // Replaces the drive letter, so the same folder path points at another drive.
  const std::wstring other_drive = L"D" + d.substr(1);
  // Dropping "C:" leaves a path that starts at the root of the current drive, which is then put
  // behind a UNC share.
  const std::wstring below_drive = d.substr(2);  // "\users\...": the root of the current drive
  // The "**" patterns allow only entries below images and inbox, so a case naming the images
  // folder itself is refused.
  const std::vector<std::string> allow{"$APPDATA/images/**", "$APPDATA/inbox/**"};

  struct Case {
    std::wstring path;
    bool allowed;
  };
  // Relative and drive-relative paths are joined to the data folder, and ".." steps are taken into
  // account, so any path that climbs out of images is refused. UNC paths, "\\?\" paths, other
  // drives and names that only start with "images" or with the folder's own name are also refused.
  const std::vector<Case> cases{
      {d + L"\\images\\0123456789abcdef0123456789abcdef.jpg", true},
      {d + L"\\inbox\\upload.png", true},
      {d + L"\\images\\nested\\deeper\\a.jpg", true},
      {L"images\\relative.jpg", true},
      // What joining the folder with "images/<name>" gives: the same file.
      {d + L"\\images/joined.jpg", true},
      {d + L"\\images", false},
      {d + L"\\settings.json", false},
      {d + L"\\auth.json", false},
      {d + L"\\quillmark.db", false},
      {d + L"\\images\\..\\auth.json", false},
      {d + L"\\images\\..\\..\\..\\Local\\secret.txt", false},
      {L"images\\..\\..\\escape.txt", false},
      {d + L"\\images/..\\auth.json", false},
      {d + L"/inbox\\../images/..\\quillmark.db", false},
      {other_drive + L"\\images\\a.jpg", false},
      {L"\\\\server\\share" + below_drive + L"\\images\\a.jpg", false},
      {L"\\\\?\\" + d + L"\\images\\a.jpg", false},
      // Drive-relative: on the data folder's own drive it names the folder's images.
      {d.substr(0, 2) + L"images\\a.jpg", true},
      {L"D:images\\a.jpg", false},
      {d + L"\\imagesX\\a.jpg", false},
      {d + L"-other\\images\\a.jpg", false},
  };
  // Each path is first resolved against the data folder, and only the resolved form is checked
  // against the allow list.
  for (const auto& c : cases) {
    const auto resolved = resolve_path(data, c.path);
    EXPECT_EQ(path_allowed(resolved, allow, {}, data), c.allowed)
        << platform::utf8_from_wide(c.path) << " resolved as " << resolved.string();
  }
}

}  // namespace
}  // namespace shell
