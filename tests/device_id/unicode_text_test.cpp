/*
 * Tests the Unicode helpers behind the device id. is_white_space must match the Unicode
 * White_Space property exactly, and trim_white_space removes it only at the ends. decode_utf8 and
 * encode_utf8 round-trip valid text, and decoding refuses malformed bytes.
 */
#include "device_id/unicode_text.h"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

TEST(UnicodeTextTest, WhiteSpaceIsExactlyTheUnicodeProperty) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                            0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                            0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (const char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);

  // Neighbours and look-alikes that other definitions of "space" take in.
  const char32_t other[] = {0x00, 0x08,   0x0E,   0x1C,   0x1D,   0x1E,   0x1F,   0x21,   0x84,   0x86,   0x9F,
                            0xA1, 0x180E, 0x1FFF, 0x200B, 0x200C, 0x200D, 0x2027, 0x202A, 0x2060, 0x3001, 0xFEFF};
  // Neighbours just outside the ranges fail too: 0x1FFF and 0x200B sit on either side of the run
  // from 0x2000 to 0x200A.
  for (const char32_t c : other) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(UnicodeTextTest, TrimsOnlyTheEnds) {
  // Inner white space, even U+2003, is kept.
  EXPECT_EQ(trim_white_space(U"\u3000 a \u2003 b\t\n"), U"a \u2003 b");
  EXPECT_EQ(trim_white_space(U" \u00A0 "), U"");
  EXPECT_EQ(trim_white_space(U""), U"");
  EXPECT_EQ(trim_white_space(U"x"), U"x");
}

TEST(UnicodeTextTest, Utf8RoundTripsAndRefusesMalformedInput) {
  // Covers encodings of one to four bytes, up to U+10FFFF, the highest code point.
  const std::string good = "a\u00E9\u4E2D\U0001F600\U0010FFFF";
  const auto decoded = decode_utf8(good);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, U"a\u00E9\u4E2D\U0001F600\U0010FFFF");
  EXPECT_EQ(encode_utf8(*decoded), good);

  // Each input is malformed in a different way, and decoding gives no value rather than a partial
  // result.
  for (const std::string bad : {"\x80", "\xc1\xbf", "\xe0\x9f\xbf", "\xf0\x8f\xbf\xbf", "\xed\xbf\xbf",
                                "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80", "\xe4\xb8", "a\xe4\x41\x41"}) {
    EXPECT_FALSE(decode_utf8(bad)) << ::testing::PrintToString(bad);
  }
}

}  // namespace
}  // namespace quillmark
