// Text to paths and back on Windows, where a path is UTF-16: names outside ASCII through
// the conversion, the file system and the scope matcher, and the per-user folders when the
// roaming folder itself lies under such a name.
#include "shell/path_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/win32.h"
#include "shell/file_read.h"
#include "shell/file_write.h"
#include "shell/folders.h"
#include "shell/path_scope.h"
#include "windows_test_support.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

const std::wstring kPharmacist = L"\x85E5\x5E2B";  // 藥師
constexpr std::string_view kPharmacistUtf8 = "\xE8\x97\xA5\xE5\xB8\xAB";

TEST(PathText, NamesOutsideAsciiGoThroughUtf16BothWays) {
  struct Case {
    std::string text;
    std::wstring native;
    std::string generic;
  };
  const Case cases[] = {
      {"C:\\users\\" + std::string(kPharmacistUtf8) + "\\Roaming", L"C:\\users\\" + kPharmacist + L"\\Roaming",
       "C:/users/" + std::string(kPharmacistUtf8) + "/Roaming"},
      {"images/\xF0\x9F\x93\xB7.jpg", L"images/\xD83D\xDCF7.jpg", "images/\xF0\x9F\x93\xB7.jpg"},
      {"caf\xC3\xA9", L"caf\x00E9", "caf\xC3\xA9"},
      {"", L"", ""},
  };
  for (const auto& c : cases) {
    auto path = path_from_utf8(c.text);
    ASSERT_TRUE(path) << c.text << ": " << path.error();
    EXPECT_EQ(path->native(), c.native) << c.text;
    EXPECT_EQ(utf8_from_path(*path), c.text);
    EXPECT_EQ(generic_utf8_from_path(*path), c.generic);
  }
  EXPECT_EQ(utf8_from_path(path_from_utf8("C:\\users\\" + std::string(kPharmacistUtf8))->filename()), kPharmacistUtf8);

  // A name the system holds with an unpaired surrogate is shown with U+FFFD in its place.
  EXPECT_EQ(utf8_from_path(fs::path(std::wstring(L"a\xD800") + L".jpg")), "a\xEF\xBF\xBD.jpg");
  for (const std::string bad : {"caf\xE9", "\xE8\x97", "\xED\xA0\x80"}) {
    auto path = path_from_utf8(bad);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error(), "the path is not UTF-8 text");
  }
}

TEST(PathText, FilesUnderANameOutsideAsciiAreWrittenReadListedAndInScope) {
  quillmark::windows_tests::ScratchFolder scratch;
  auto data = path_from_utf8(utf8_from_path(scratch.path()) + "\\" + std::string(kPharmacistUtf8));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->native(), scratch.path().native() + L"\\" + kPharmacist);
  fs::create_directories(*data / L"images");

  auto image = path_from_utf8(utf8_from_path(*data) + "\\images\\\xE8\x99\x95\xE6\x96\xB9.jpg");  // 處方.jpg
  ASSERT_TRUE(image);
  ASSERT_TRUE(write_file_durably(*image, "jpg", false));
  auto bytes = read_file_text(*image);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, "jpg");

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(*data / L"images"))
    names.push_back(utf8_from_path(entry.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"\xE8\x99\x95\xE6\x96\xB9.jpg"});

  const std::vector<std::string> allow{"$APPDATA/images/**"};
  EXPECT_TRUE(path_allowed(resolve_path(*data, *image), allow, {}, *data));
  EXPECT_FALSE(path_allowed(resolve_path(*data, *data / L"settings.json"), allow, {}, *data));
}

constexpr const wchar_t* kUserShellFolders =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::optional<std::wstring> user_shell_folder(const wchar_t* name) {
  wchar_t value[1024] = {};
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, kUserShellFolders, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                   nullptr, value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

void set_user_shell_folder(const wchar_t* name, const std::optional<std::wstring>& value) {
  if (!value) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kUserShellFolders, name);
    return;
  }
  const auto bytes = static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t));
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kUserShellFolders, name, REG_EXPAND_SZ, value->c_str(), bytes),
            ERROR_SUCCESS);
}

std::wstring environment(const wchar_t* name) {
  wchar_t value[MAX_PATH + 1] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH + 1);
  return std::wstring(value, length <= MAX_PATH ? length : 0);
}

// The known folder is read from the user's shell folders, as a roaming profile or an
// administrator's redirection sets it; here it lies under a folder named 藥師.
TEST(Folders, FollowARoamingFolderUnderANameOutsideAscii) {
  const std::wstring profile = environment(L"USERPROFILE");
  ASSERT_FALSE(profile.empty());
  const std::wstring roaming = profile + L"\\" + kPharmacist + L"\\Roaming";
  fs::create_directories(roaming);
  const auto previous = user_shell_folder(L"AppData");
  set_user_shell_folder(L"AppData", L"%USERPROFILE%\\" + kPharmacist + L"\\Roaming");
  struct Restore {
    std::optional<std::wstring> value;
    ~Restore() { set_user_shell_folder(L"AppData", value); }
  } restore{previous};

  const auto folders = app_folders("app.quillmark.desktop");
  ASSERT_TRUE(folders) << folders.error();
  EXPECT_EQ(folders->data.native(), roaming + L"\\app.quillmark.desktop");
  EXPECT_EQ(utf8_from_path(folders->data), utf8_from_path(fs::path(profile)) + "\\" + std::string(kPharmacistUtf8) +
                                               "\\Roaming\\app.quillmark.desktop");

  ASSERT_TRUE(make_private_folder(folders->data / L"images"));
  auto image = path_from_utf8(utf8_from_path(folders->data) + "/images/slip.jpg");
  ASSERT_TRUE(image);
  ASSERT_TRUE(write_file_durably(*image, "slip", false));
  EXPECT_TRUE(fs::is_regular_file(roaming + L"\\app.quillmark.desktop\\images\\slip.jpg"));
  EXPECT_TRUE(path_allowed(resolve_path(folders->data, *image), {"$APPDATA/images/**"}, {}, folders->data));
  std::error_code ignored;
  fs::remove_all(profile + L"\\" + kPharmacist, ignored);
}

}  // namespace
}  // namespace shell
