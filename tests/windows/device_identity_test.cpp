// The device identity and the Windows error texts, read from the prefix's real registry
// and message tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "device_id/device_id.h"
#include "platform/windows/registry.h"
#include "platform/windows/registry_error.h"
#include "platform/windows/win32.h"
#include "shell/sys_error.h"
#include "windows_test_support.h"

namespace quillmark {
namespace {

using shell::platform::registry_error_text;
using shell::platform::result_code_from_win32;

// The expected GUID comes from the script that runs the tests, and an empty value means the test
// was started some other way; a second read must give the same id again.
TEST(DeviceIdentity, IsTheMachineGuidThatRegQueryReads) {
  const std::string expected = windows_tests::from_script("QUILLMARK_EXPECTED_MACHINE_GUID");
  ASSERT_FALSE(expected.empty()) << "run through scripts/windows-tests.sh";
  const auto first = get_device_id();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, expected);
  const auto second = get_device_id();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *first);
}

// A key that does not exist under HKEY_LOCAL_MACHINE gives ERROR_FILE_NOT_FOUND, which is 2, and
// its HRESULT form is 0x80070002; the text must have the system's message in front of that code.
TEST(DeviceIdentity, AMissingKeyReadsAsTheSystemMessageWithItsResultCode) {
  auto& registry = shell::platform::system_registry();
  shell::platform::RegistryKey key = nullptr;
  const auto status = registry.open_local_machine_key(u"SOFTWARE\\quillmark-no-such-key", key);
  ASSERT_EQ(status, ERROR_FILE_NOT_FOUND);
  const auto code = result_code_from_win32(status);
  const std::string text = registry_error_text(code, registry.system_message(code));
  EXPECT_TRUE(text.ends_with(" (0x80070002)")) << text;
  EXPECT_GT(text.size(), std::string(" (0x80070002)").size()) << "the system gave no message: " << text;
}

// Each Win32 text is the system message on one line, followed by " (os error N)" with N in
// decimal; only codes the system has no message for fall back to "unknown error".
TEST(WindowsErrors, ReadAsTheMessageAndTheCode) {
  const std::string not_found = shell::platform::win32_error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(not_found.ends_with(" (os error 2)")) << not_found;
  EXPECT_EQ(not_found.find('\n'), std::string::npos) << not_found;
  EXPECT_NE(not_found.rfind("unknown error", 0), 0u) << not_found;

  EXPECT_EQ(shell::os_error_text(std::error_code(ERROR_ACCESS_DENIED, std::system_category())),
            shell::platform::win32_error_text(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(shell::platform::win32_error_text(WSAECONNREFUSED).ends_with(" (os error 10061)"));
  // 0xFFFFFF0 is 268435440 in decimal, and with no message for it only the fallback text and the
  // code remain.
  EXPECT_EQ(shell::platform::win32_error_text(0xFFFFFF0u), "unknown error (os error 268435440)");

  // A file system failure reaches the same formatter, whichever category the library uses.
  std::error_code error;
  windows_tests::ScratchFolder scratch;
  (void)std::filesystem::file_size(scratch.path() / "missing", error);
  ASSERT_TRUE(error);
  const std::string missing = shell::os_error_text(error);
  EXPECT_TRUE(missing.ends_with(" (os error 2)")) << missing;
}

}  // namespace
}  // namespace quillmark
