#include "base/ascii.h"

#include <gtest/gtest.h>

namespace {

// Only ASCII is ever a letter or a digit: bytes of UTF-8 sequences and the end of input
// (-1) are neither, whatever their value modulo 128 or as a signed char.
TEST(Ascii, ClassesAreAsciiOnly) {
  for (int c = -1; c < 256; ++c) {
    const bool digit = c >= '0' && c <= '9';
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    EXPECT_EQ(base::is_ascii_digit(c), digit) << c;
    EXPECT_EQ(base::is_ascii_alpha(c), alpha) << c;
    EXPECT_EQ(base::is_ascii_alphanumeric(c), digit || alpha) << c;
    EXPECT_EQ(base::is_ascii_hex_digit(c), digit || (alpha && (c | 0x20) <= 'f')) << c;
  }
  for (char c : std::string_view("\xC3\xA9\xFF\xC1\xE1"))
    EXPECT_FALSE(base::is_ascii_alphanumeric(c)) << static_cast<int>(c);
}

TEST(Ascii, HexDigitValues) {
  EXPECT_EQ(base::ascii_hex_digit_value('0'), 0);
  EXPECT_EQ(base::ascii_hex_digit_value('9'), 9);
  EXPECT_EQ(base::ascii_hex_digit_value('a'), 10);
  EXPECT_EQ(base::ascii_hex_digit_value('F'), 15);
  EXPECT_EQ(base::ascii_hex_digit_value('g'), -1);
  EXPECT_EQ(base::ascii_hex_digit_value(-1), -1);
}

TEST(Ascii, LowerCasingTouchesOnlyAsciiUpperCase) {
  EXPECT_EQ(base::to_ascii_lowercase("HeLLo-\xC3\x89Z@[`"), "hello-\xC3\x89z@[`");
  EXPECT_TRUE(base::equals_ascii_case_insensitive("%2E", "%2e"));
  EXPECT_TRUE(base::equals_ascii_case_insensitive("MiXeD", "mIxEd"));
  EXPECT_FALSE(base::equals_ascii_case_insensitive("\xC3\x89", "\xC3\xA9"));  // É is not é here
  EXPECT_FALSE(base::equals_ascii_case_insensitive("ab", "abc"));
}

}  // namespace
