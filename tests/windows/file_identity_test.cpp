// File identities and links over the prefix's own file system: another case of a name, a
// hard link and a junction reach one identity, the walk of a folder does not enter a
// junction, and the inbox's link replacement removes a junction, never what it leads to.
#include "shell/file_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "phone_upload/inbox.h"
#include "platform/windows/win32.h"
#include "windows_test_support.h"

// After windows.h, whose types it uses.
#include <winioctl.h>

namespace shell {
namespace {

namespace fs = std::filesystem;
using ScratchFolder = quillmark::windows_tests::ScratchFolder;

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool contains(const std::vector<FileIdentity>& identities, const fs::path& path) {
  const auto identity = file_identity(path);
  return identity && std::find(identities.begin(), identities.end(), *identity) != identities.end();
}

// A junction at `junction` to the folder `target`, as the system's own tools make one:
// an empty folder carrying a mount-point reparse point whose substitute name is the
// target's NT path. The layout is that of REPARSE_DATA_BUFFER's mount-point form.
// Answers the Win32 error of setting the reparse point, 0 when it is set.
DWORD make_junction(const fs::path& junction, const fs::path& target) {
  if (!CreateDirectoryW(junction.c_str(), nullptr)) return GetLastError();
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
  const std::wstring print = fs::absolute(target).wstring();
  struct Header {
    ULONG tag;
    USHORT data_length;
    USHORT reserved;
    USHORT substitute_offset;
    USHORT substitute_length;
    USHORT print_offset;
    USHORT print_length;
  };
  const std::size_t names_bytes = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  std::vector<std::byte> buffer(sizeof(Header) + names_bytes);
  Header header{};
  header.tag = IO_REPARSE_TAG_MOUNT_POINT;
  header.data_length = static_cast<USHORT>(sizeof(Header) - 8 + names_bytes);
  header.substitute_offset = 0;
  header.substitute_length = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
  header.print_offset = static_cast<USHORT>((substitute.size() + 1) * sizeof(wchar_t));
  header.print_length = static_cast<USHORT>(print.size() * sizeof(wchar_t));
  std::memcpy(buffer.data(), &header, sizeof header);
  std::memcpy(buffer.data() + sizeof header, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + sizeof header + header.print_offset, print.c_str(), (print.size() + 1) * sizeof(wchar_t));

  HANDLE folder = CreateFileW(junction.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD returned = 0;
  const BOOL set = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                   nullptr, 0, &returned, nullptr);
  const DWORD error = set ? 0 : GetLastError();
  CloseHandle(folder);
  if (error != 0) RemoveDirectoryW(junction.c_str());
  return error;
}

// Wine 8 sets no reparse point (FSCTL_SET_REPARSE_POINT answers ERROR_NOT_SUPPORTED), and
// opens and removes the links it shows through to their targets; the junction cases run
// where the file system keeps junctions.
#define MAKE_JUNCTION_OR_SKIP(junction, target)                                                                 \
  do {                                                                                                          \
    const DWORD made = make_junction(junction, target);                                                         \
    if (made == ERROR_NOT_SUPPORTED) GTEST_SKIP() << "no junctions here: " << platform::win32_error_text(made); \
    ASSERT_EQ(made, 0u) << platform::win32_error_text(made);                                                    \
  } while (false)

class FileIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = scratch.path() / L"app.quillmark.desktop";
    fs::create_directories(data / L"images");
    write(data / L"quillmark.db", "the database");
    write(data / L"images" / L"slip.jpg", "a slip");
    fs::create_directories(scratch.path() / L"elsewhere");
  }

  ScratchFolder scratch;
  fs::path data;
};

TEST_F(FileIdentityTest, AnotherCaseOfTheNameAndAHardLinkAreTheSameFile) {
  const auto database = file_identity(data / L"quillmark.db");
  ASSERT_TRUE(database);
  EXPECT_EQ(file_identity(scratch.path() / L"APP.QUILLMARK.DESKTOP" / L"QuillMark.DB"), database);

  const fs::path hard_link = scratch.path() / L"elsewhere" / L"audit.zip";
  ASSERT_TRUE(CreateHardLinkW(hard_link.c_str(), (data / L"quillmark.db").c_str(), nullptr))
      << platform::last_win32_error_text();
  EXPECT_EQ(file_identity(hard_link), database);

  write(scratch.path() / L"elsewhere" / L"other.zip", "the database");  // same bytes, another file
  EXPECT_NE(file_identity(scratch.path() / L"elsewhere" / L"other.zip"), database);
  EXPECT_FALSE(file_identity(scratch.path() / L"elsewhere" / L"missing.zip"));

  // The walk lists the folder's own files by the index GetFileInformationByHandle gives.
  const auto below = identities_below(data);
  EXPECT_TRUE(contains(below, data));
  EXPECT_TRUE(contains(below, data / L"images"));
  EXPECT_TRUE(contains(below, hard_link));
  EXPECT_TRUE(contains(below, scratch.path() / L"app.quillmark.desktop" / L"IMAGES" / L"SLIP.JPG"));
  EXPECT_FALSE(contains(below, scratch.path() / L"elsewhere" / L"other.zip"));
  EXPECT_FALSE(is_link(hard_link));
}

TEST_F(FileIdentityTest, AJunctionLeadsToTheSameFilesAndIsNeitherEnteredNorFollowedWhenRemoved) {
  const fs::path junction = scratch.path() / L"elsewhere" / L"data";
  MAKE_JUNCTION_OR_SKIP(junction, data);
  EXPECT_TRUE(is_link(junction));
  EXPECT_FALSE(is_link(data));
  EXPECT_EQ(file_identity(junction / L"images" / L"slip.jpg"), file_identity(data / L"images" / L"slip.jpg"));
  EXPECT_EQ(file_identity(junction), file_identity(data));

  // The walk of a folder holding the junction counts the junction, not what is behind it.
  const auto below = identities_below(scratch.path() / L"elsewhere");
  EXPECT_FALSE(contains(below, data / L"images" / L"slip.jpg"));

  const auto removed = remove_link(junction);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(junction));
  EXPECT_EQ(read_text(data / L"images" / L"slip.jpg"), "a slip");
  EXPECT_FALSE(remove_link(data / L"images"));  // a real folder is never removed as a link
  EXPECT_TRUE(fs::is_directory(data / L"images"));
}

TEST_F(FileIdentityTest, AJunctionInPlaceOfTheInboxIsReplacedAndWhatItLeadsToKept) {
  const fs::path inbox = data / L"inbox";
  MAKE_JUNCTION_OR_SKIP(inbox, data / L"images");
  quillmark::clear_inbox(inbox);
  EXPECT_EQ(read_text(data / L"images" / L"slip.jpg"), "a slip");

  const auto replaced = quillmark::replace_link_with_folder(inbox);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_FALSE(is_link(inbox));
  EXPECT_TRUE(fs::is_directory(inbox));
  EXPECT_TRUE(fs::is_empty(inbox));
  EXPECT_EQ(read_text(data / L"images" / L"slip.jpg"), "a slip");
}

}  // namespace
}  // namespace shell
