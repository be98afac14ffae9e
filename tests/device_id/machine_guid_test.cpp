/*
 * Tests read_machine_guid against FakeRegistry. A table of value types and byte layouts checks how
 * the value is decoded, trimmed or refused. Single tests check the order of registry calls, the
 * WOW64 check that comes before any of them, and that an opened key is closed exactly once
 * whatever the outcome. The last two tests cover the helpers that turn a Win32 status into a
 * result code, and a code plus a system message into the error text used throughout.
 */
#include "platform/windows/machine_guid.h"

#include <gtest/gtest.h>

#include "fake_registry.h"
#include "platform/windows/registry_error.h"

namespace quillmark {
namespace {

using namespace shell::platform;

using shell::platform::kRegBinary;
using shell::platform::kRegDword;
using shell::platform::kRegExpandSz;
using shell::platform::kRegMultiSz;
using shell::platform::kRegNone;
using shell::platform::kRegQword;
using shell::platform::kRegSz;
using testing::FakeRegistry;
using testing::utf16_bytes;

// The system message without its trailing line break, followed by the result code in parentheses.
constexpr char kInvalidDataText[] = "The data is invalid. (0x8007000D)";
constexpr char kNoMappingText[] =
    "No mapping for the Unicode character exists in the target multi-byte code page. (0x80070459)";

FakeRegistry registry_with(std::uint32_t type, std::vector<std::uint8_t> data) {
  FakeRegistry registry;
  registry.type = type;
  registry.data = std::move(data);
  // The messages end in CR LF, so every failing case also checks that this ending is stripped.
  registry.messages[0x8007000D] = u"The data is invalid.\r\n";
  registry.messages[0x80070459] =
      u"No mapping for the Unicode character exists in the target multi-byte code page.\r\n";
  registry.messages[0x80070002] = u"The system cannot find the file specified.\r\n";
  registry.messages[0x80070005] = u"Access is denied.\r\n";
  return registry;
}

// Lets a case append raw bytes after encoded text: terminators, half code units, or lone
// surrogates.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> bytes, std::initializer_list<std::uint8_t> tail) {
  bytes.insert(bytes.end(), tail);
  return bytes;
}

struct ValueCase {
  const char* name;
  std::uint32_t type;
  std::vector<std::uint8_t> data;
  bool ok;
  std::string expected;  // the text on success, the error text otherwise
};

// Makes gtest print only the case name for a failing case instead of the whole byte vector.
void PrintTo(const ValueCase& value, std::ostream* out) { *out << value.name; }

class MachineGuidValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(MachineGuidValueTest, ReadsTheValueAndClosesTheKey) {
  const auto& value = GetParam();
  auto registry = registry_with(value.type, value.data);

  const auto result = read_machine_guid(registry);

  // On a wrong outcome, the message shows whatever came back, value or error.
  ASSERT_EQ(result.ok(), value.ok) << (result.ok() ? result.value() : result.error());
  EXPECT_EQ(result.ok() ? result.value() : result.error(), value.expected);
  // Every row, success or failure, must close the one key the fake hands out, exactly once.
  ASSERT_EQ(registry.closed_keys.size(), 1u);
  EXPECT_EQ(registry.closed_keys[0], registry.handle());
}

// Only string and expandable string types are accepted, and an expandable string is not expanded.
// Trailing NUL units, a lone trailing zero byte and Unicode white space at the ends are dropped.
// Inner NULs and format characters such as U+200B stay. Bad UTF-16, or an odd last byte that is
// not zero, gives the no-mapping error.
const ValueCase kValueCases[] = {
    {"PlainGuidWithTerminator", kRegSz,
     utf16_bytes(u"6f1c2a3b-0d4e-4f5a-9b8c-7d6e5f4a3b2c") + std::initializer_list<std::uint8_t>{0, 0}, true,
     "6f1c2a3b-0d4e-4f5a-9b8c-7d6e5f4a3b2c"},
    {"BlanksAndLineBreaksTrimmedCaseKept", kRegSz,
     utf16_bytes(u" \t\r\n{ABC-def 12}\r\n ") + std::initializer_list<std::uint8_t>{0, 0}, true, "{ABC-def 12}"},
    {"UnicodeWhiteSpaceTrimmed", kRegSz, utf16_bytes(u"\u3000\u00A0\u2003\u0085id\u2028\u2029\u202F\u205F\u1680"), true,
     "id"},
    {"NonWhiteSpaceFormatCharactersKept", kRegSz, utf16_bytes(u"\u200Bid\uFEFF"), true, "\u200Bid\uFEFF"},
    {"NoTerminator", kRegSz, utf16_bytes(u"abc"), true, "abc"},
    {"InnerNulKept", kRegSz, utf16_bytes(std::u16string_view(u"ab\0cd\0\0", 7)), true, std::string("ab\0cd", 5)},
    {"SurrogatePairDecoded", kRegSz, utf16_bytes(u"x\U0001F600"), true, "x\U0001F600"},
    {"Empty", kRegSz, {}, true, ""},
    {"OnlyNuls", kRegSz, {0, 0, 0, 0, 0, 0}, true, ""},
    {"OnlyWhiteSpace", kRegSz, utf16_bytes(u" \r\n\u3000"), true, ""},
    {"ExpandStringNotExpanded", kRegExpandSz,
     utf16_bytes(u"%COMPUTERNAME%\\%USERNAME%") + std::initializer_list<std::uint8_t>{0, 0}, true,
     "%COMPUTERNAME%\\%USERNAME%"},
    {"HalfTerminatorDropped", kRegSz, utf16_bytes(u"ab") + std::initializer_list<std::uint8_t>{0}, true, "ab"},
    {"Dword", kRegDword, {0x2A, 0, 0, 0}, false, kInvalidDataText},
    {"MultiString", kRegMultiSz, utf16_bytes(std::u16string_view(u"a\0b\0\0", 5)), false, kInvalidDataText},
    {"BinaryHoldingText", kRegBinary, utf16_bytes(u"abc"), false, kInvalidDataText},
    {"Qword", kRegQword, {1, 0, 0, 0, 0, 0, 0, 0}, false, kInvalidDataText},
    {"NoType", kRegNone, {}, false, kInvalidDataText},
    {"LoneHighSurrogateAtEnd", kRegSz, utf16_bytes(u"ab") + std::initializer_list<std::uint8_t>{0x00, 0xD8, 0, 0},
     false, kNoMappingText},
    {"LoneLowSurrogate", kRegSz, std::vector<std::uint8_t>{0x00, 0xDC} + std::initializer_list<std::uint8_t>{'a', 0},
     false, kNoMappingText},
    {"SurrogatesReversed", kRegSz, {0x00, 0xDC, 0x00, 0xD8}, false, kNoMappingText},
    {"LoneSurrogateInsideWhiteSpace", kRegExpandSz, {' ', 0, 0x00, 0xD8, ' ', 0}, false, kNoMappingText},
    {"OddByteNotNul", kRegSz, utf16_bytes(u"ab") + std::initializer_list<std::uint8_t>{'c'}, false, kNoMappingText},
};

// Names each generated test after its case, so a failure reads as, for example, .../Dword.
INSTANTIATE_TEST_SUITE_P(MachineGuidValues, MachineGuidValueTest, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MachineGuidTest, OpensTheCryptographyKeyAndQueriesMachineGuidTwice) {
  auto registry = registry_with(kRegSz, utf16_bytes(u"guid"));

  // A successful read queries MachineGuid twice, first for the size and then for the data.
  ASSERT_TRUE(read_machine_guid(registry).ok());

  EXPECT_EQ(registry.opened_paths, std::vector<std::u16string>{u"SOFTWARE\\Microsoft\\Cryptography"});
  EXPECT_EQ(registry.queried_names, (std::vector<std::u16string>{u"MachineGuid", u"MachineGuid"}));
}

TEST(MachineGuidTest, ReadsAfreshAtEveryCall) {
  auto registry = registry_with(kRegSz, utf16_bytes(u"first"));
  EXPECT_EQ(read_machine_guid(registry).value(), "first");
  EXPECT_EQ(read_machine_guid(registry).value(), "first");

  // A value longer than the first shows the buffer is sized anew on each call.
  registry.data = utf16_bytes(u"second, longer than the first");
  EXPECT_EQ(read_machine_guid(registry).value(), "second, longer than the first");

  registry.type = kRegDword;
  EXPECT_EQ(read_machine_guid(registry).error(), kInvalidDataText);
  registry.type = kRegSz;
  EXPECT_EQ(read_machine_guid(registry).value(), "second, longer than the first");

  // Five reads give five opens and five closes, so nothing is cached between calls.
  EXPECT_EQ(registry.opened_paths.size(), 5u);
  EXPECT_EQ(registry.closed_keys.size(), 5u);
}

TEST(MachineGuidTest, Wow64AnswerMakesNoDifference) {
  for (const bool is_wow64 : {false, true}) {
    auto registry = registry_with(kRegSz, utf16_bytes(u"guid"));
    // The value comes out the same whether or not the process reports WOW64.
    registry.wow64 = {true, is_wow64, 0};
    EXPECT_EQ(read_machine_guid(registry).value(), "guid");
  }
}

TEST(MachineGuidTest, Wow64FailureStopsBeforeTheRegistry) {
  // The last-error number appears in decimal, 5 or 4294967295, and the registry is never touched.
  for (const std::uint32_t last_error : {5u, 0xFFFFFFFFu}) {
    auto registry = registry_with(kRegSz, utf16_bytes(u"guid"));
    registry.wow64 = {false, false, last_error};

    const auto result = read_machine_guid(registry);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              "Failed to determine whether the specified process is running under WOW64 or an Intel64 of x64 "
              "processor: " +
                  std::to_string(last_error));
    EXPECT_TRUE(registry.opened_paths.empty());
    EXPECT_TRUE(registry.closed_keys.empty());
  }
}

TEST(MachineGuidTest, KeyThatCannotBeOpenedIsNotClosed) {
  auto registry = registry_with(kRegSz, utf16_bytes(u"guid"));
  registry.open_status = testing::kErrorAccessDenied;

  // Open status 5 becomes result code 0x80070005 after the system message.
  EXPECT_EQ(read_machine_guid(registry).error(), "Access is denied. (0x80070005)");
  EXPECT_TRUE(registry.queried_names.empty());
  EXPECT_TRUE(registry.closed_keys.empty());
}

TEST(MachineGuidTest, FailingQueriesReportTheirCodeAndCloseTheKey) {
  struct QueryCase {
    shell::platform::RegistryStatus size_status;
    shell::platform::RegistryStatus data_status;
    std::string expected;
  };
  // A failing size query stops after one query, and a failing data query after two.
  // ERROR_MORE_DATA on the data query is a failure too. Neither 0xEA nor 1359 has a message in
  // registry_with, so only the code is shown: 1359 is 0x54F, giving 0x8007054F.
  const QueryCase cases[] = {
      {testing::kErrorFileNotFound, 0, "The system cannot find the file specified. (0x80070002)"},
      {0, testing::kErrorAccessDenied, "Access is denied. (0x80070005)"},
      // No system message: the code alone.
      {0, shell::platform::kErrorMoreData, "0x800700EA"},
      {1359, 0, "0x8007054F"},
  };
  for (const auto& c : cases) {
    auto registry = registry_with(kRegSz, utf16_bytes(u"guid"));
    registry.size_query_status = c.size_status;
    registry.data_query_status = c.data_status;

    EXPECT_EQ(read_machine_guid(registry).error(), c.expected);
    // A failing size query stops before the data query, so one name is logged instead of two.
    EXPECT_EQ(registry.queried_names.size(), c.size_status != 0 ? 1u : 2u);
    EXPECT_EQ(registry.closed_keys, std::vector<shell::platform::RegistryKey>{registry.handle()});
  }
}

TEST(RegistryErrorTest, MapsWin32CodesToResultCodes) {
  // A Win32 code becomes 0x8007 followed by its low 16 bits: 2 gives 0x80070002.
  EXPECT_EQ(result_code_from_win32(2), 0x80070002u);
  EXPECT_EQ(result_code_from_win32(0x459), 0x80070459u);
  EXPECT_EQ(result_code_from_win32(0x12345), 0x80072345u);  // only the low 16 bits survive
  // Zero stays zero, and values with the high bit already set, such as 0x80004005 or -1, pass
  // through unchanged.
  EXPECT_EQ(result_code_from_win32(0), 0u);
  EXPECT_EQ(result_code_from_win32(static_cast<std::int32_t>(0x80004005u)), 0x80004005u);
  EXPECT_EQ(result_code_from_win32(-1), 0xFFFFFFFFu);
}

TEST(RegistryErrorTest, FormatsTheSystemMessageWithTheCode) {
  struct TextCase {
    std::uint32_t code;
    std::optional<std::u16string> message;
    std::string expected;
  };
  // Trailing ASCII blanks are cut and leading ones stay. A missing message, or one that is not
  // valid UTF-16, leaves the code alone, printed as eight hex digits.
  const TextCase cases[] = {
      {0x80070002, u"The system cannot find the file specified.\r\n",
       "The system cannot find the file specified. (0x80070002)"},
      {0x8007000D, u"  Lead blanks stay.\t \n\v\f\r", "  Lead blanks stay. (0x8007000D)"},
      // Only ASCII blanks go from a message's end.
      {0x80070005, u"Denied\u00A0", "Denied\u00A0 (0x80070005)"},
      {0x80070005, u"存取被拒。\r\n", "存取被拒。 (0x80070005)"},
      {0x0000ABCD, std::nullopt, "0x0000ABCD"},
      {0x80070005, u"bad \xD800 text", "0x80070005"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(registry_error_text(c.code, c.message), c.expected);
  }
}

}  // namespace
}  // namespace quillmark
