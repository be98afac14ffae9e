#include "shell/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace shell {
namespace {

TEST(TextTest, WhiteSpaceIsExactlyTheUnicodeProperty) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                            0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                            0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (const char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);

  // Neighbours and look-alikes that other definitions of "space" take in.
  const char32_t other[] = {0x00, 0x08,   0x0E,   0x1C,   0x1D,   0x1E,   0x1F,   0x21,   0x84,   0x86,   0x9F,
                            0xA1, 0x180E, 0x1FFF, 0x200B, 0x200C, 0x200D, 0x2027, 0x202A, 0x2060, 0x3001, 0xFEFF};
  for (const char32_t c : other) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(TextTest, TrimsOnlyTheEnds) {
  EXPECT_EQ(trim_white_space(U"\u3000 a \u2003 b\t\n"), U"a \u2003 b");
  EXPECT_EQ(trim_white_space(U" \u00A0 "), U"");
  EXPECT_EQ(trim_white_space(U""), U"");
  EXPECT_EQ(trim_white_space(U"x"), U"x");
}

TEST(TextTest, Utf8RoundTripsAndRefusesMalformedInput) {
  const std::string good = "a\u00E9\u4E2D\U0001F600\U0010FFFF";
  const auto decoded = decode_utf8(good);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, U"a\u00E9\u4E2D\U0001F600\U0010FFFF");
  EXPECT_EQ(encode_utf8(*decoded), good);

  for (const std::string bad : {"\x80", "\xc1\xbf", "\xe0\x9f\xbf", "\xf0\x8f\xbf\xbf", "\xed\xbf\xbf",
                                "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80", "\xe4\xb8", "a\xe4\x41\x41"}) {
    EXPECT_FALSE(decode_utf8(bad)) << ::testing::PrintToString(bad);
  }
}

// The UTF-16 side of the path conversion on Windows: pairs for what lies past U+FFFF, and
// a name's unpaired surrogate read as U+FFFD rather than dropping the whole name.
TEST(TextTest, Utf16BothWays) {
  const std::u32string text = U"藥師\U0001F4F7a\u00E9";
  const std::u16string units = encode_utf16(text);
  EXPECT_EQ(units, (std::u16string{0x85E5, 0x5E2B, 0xD83D, 0xDCF7, u'a', 0x00E9}));
  EXPECT_EQ(decode_utf16(units), text);
  EXPECT_EQ(decode_utf16_replacing(units), text);

  struct Case {
    std::u16string units;
    std::u32string replaced;
  };
  const Case cases[] = {
      {{u'a', 0xD800}, U"a\uFFFD"},
      {{0xDC00, u'b'}, U"\uFFFDb"},
      {{0xDC00, 0xD800}, U"\uFFFD\uFFFD"},
      {{0xD800, 0xD800, 0xDC00}, U"\uFFFD\U00010000"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decode_utf16(c.units));
    EXPECT_EQ(decode_utf16_replacing(c.units), c.replaced);
  }
}

// Each ill-formed subpart is one step, as long as the bytes that could still have
// begun a character: what one U+FFFD stands for.
TEST(TextTest, Utf8StepsOverIllFormedSubparts) {
  struct Case {
    std::string bytes;
    std::vector<std::pair<bool, std::size_t>> steps;  // valid, length
  };
  const Case cases[] = {
      {"a\xE7\x85\xA7", {{true, 1}, {true, 3}}},
      {"\xE7\x85.", {{false, 2}, {true, 1}}},                  // cut off by another character
      {"\xC0\xAF", {{false, 1}, {false, 1}}},                  // overlong: no lead at all
      {"\xED\xA0\x80", {{false, 1}, {false, 1}, {false, 1}}},  // a surrogate
      {"\xF4\x90\x80\x80", {{false, 1}, {false, 1}, {false, 1}, {false, 1}}},
      {"\xF0\x9F\x93", {{false, 3}}},  // cut off by the end
  };
  for (const auto& c : cases) {
    std::vector<std::pair<bool, std::size_t>> steps;
    for (std::size_t at = 0; at < c.bytes.size();) {
      const Utf8Step step = decode_utf8_at(c.bytes, at);
      steps.emplace_back(step.valid, step.length);
      at += step.length;
    }
    EXPECT_EQ(steps, c.steps) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(is_valid_utf8(c.bytes), decode_utf8(c.bytes).has_value());
  }
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x93\xB7"));
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
}

TEST(TextTest, TrimsUtf8TextAndKeepsBytesThatAreNotUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"\u3000 \u738b\u00a0\t", "\u738b"},
      {"\u0085x\u2028", "x"},
      {"\ufeffx\ufeff", "\ufeffx\ufeff"},  // a byte order mark is not white space
      {" \xff ", "\xff"},
      {"\xe3\x80 ", "\xe3\x80"},  // half of U+3000 is not white space
      {" \u3000 ", ""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(trim_white_space(std::string_view(text)), expected) << ::testing::PrintToString(text);
  }
}

TEST(TextTest, LowerCasesByTheFullMappingWhateverTheLanguage) {
  const std::pair<std::string, std::string> cases[] = {
      {"JPG", "jpg"},
      {"\u00c4\u00d6", "\u00e4\u00f6"},
      {"\u0130", "i\u0307"},                                     // capital I with dot: two code points
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // the final sigma
      {"\uff2a\uff30\uff27", "\uff4a\uff50\uff47"},              // full-width letters
      {"\u738b.123", "\u738b.123"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(lower_case(text), expected) << text;
}

}  // namespace
}  // namespace shell
