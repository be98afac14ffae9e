#include "audit_export/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quillmark {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

TEST(AuditExportRocCompactDate, ConvertsThreeNumbersFromYear1912AndKeepsEverythingElse) {
  const Cases cases = {
      {"2024-03-05", "1130305"},
      {"2024-3-5", "1130305"},
      {"2024-13-40", "1131340"},  // month and day are not range-checked
      {"2024-123-5", "11312305"},
      {"1912-01-01", "10101"},
      {"+2024-+3-+05", "1130305"},  // a leading "+" is a sign
      {"002024-003-005", "1130305"},
      {"2147483647-1-1", "21474817360101"},      // largest signed 32-bit year
      {"2024-4294967295-1", "113429496729501"},  // largest unsigned 32-bit month
      {"1911-12-31", "1911-12-31"},              // before the ROC era
      {"2024/03/05", "2024/03/05"},
      {"2024-03-05-", "2024-03-05-"},  // a fourth, empty part
      {"2024-03-05T00:00", "2024-03-05T00:00"},
      {"", ""},
      {"2024-03", "2024-03"},
      {"2024--5", "2024--5"},
      {"-2024-03-05", "-2024-03-05"},
      {"2147483648-1-1", "2147483648-1-1"},        // year out of range
      {"2024-4294967296-1", "2024-4294967296-1"},  // month out of range
      {" 2024-03-05", " 2024-03-05"},
      {"2024-+-5", "2024-+-5"},
      {"２０２４-03-05", "２０２４-03-05"},  // only ASCII digits count
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(roc_compact_date(text), expected) << text;
}

TEST(AuditExportSanitizeFileName, RemovesReservedAndControlCharactersOnly) {
  const Cases cases = {
      {" 王/小:明? ", " 王小明 "},
      {"a\"b*c/d:e<f>g?h\\i|j", "abcdefghij"},
      {std::string("t\tn\nz\0x", 8) + "\x7f", "tnzx"},
      {"c1\u0080\u0085\u009f!", "c1!"},  // C1 controls are control characters too
      {"王 小.明．（院）\u00a0\u3000", "王 小.明．（院）\u00a0\u3000"},
      {"？＊／", "？＊／"},  // full-width punctuation stays
      {"???", ""},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(sanitize_file_name(text), expected) << text;
}

TEST(AuditExportCsvField, QuotesOnlyForCommaQuoteAndLineBreaks) {
  const Cases cases = {
      {"臺大醫院", "臺大醫院"},
      {"臺大,醫院", "\"臺大,醫院\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"a\rb", "\"a\rb\""},
      {"a\nb", "\"a\nb\""},
      {" lead;\ttrail ", " lead;\ttrail "},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(csv_field(text), expected) << text;
}

TEST(AuditExportTrimWhiteSpace, UsesTheUnicodeWhiteSpaceSet) {
  const Cases cases = {
      {"\u3000 王小明\u00a0\t\r\n", "王小明"},
      {"\u2003王 小明\u205f", "王 小明"},
      {"\ufeff王\ufeff", "\ufeff王\ufeff"},  // a byte order mark is not white space
      {" \u3000 ", ""},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(trim_white_space(text), expected) << text;
}

TEST(AuditExportEntryExtension, TakesTheTextAfterTheLastDotInLowerCase) {
  const Cases cases = {
      {"0123abcd.JPG", ".jpg"}, {"a.b.PnG", ".png"}, {"noext", ""},   {".hidden", ""},
      {"ends.", "."},           {"..x", ".x"},       {"x.ÄÖ", ".äö"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(entry_extension(text), expected) << text;
}

}  // namespace
}  // namespace quillmark
