#include "base/z85.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/entropy.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Vector {
  const char* name;
  Bytes bytes;
  std::string_view text;
};

const Vector kVectors[] = {
    {"Rfc32HelloWorld", {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
    {"Empty", {}, ""},
    {"Zero", {0, 0, 0, 0}, "00000"},
    {"AllOnes", {0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
    {"One", {0, 0, 0, 1}, "00001"},
    {"EightyFive", {0, 0, 0, 85}, "00010"},
};

class Z85Vector : public testing::TestWithParam<Vector> {};

TEST_P(Z85Vector, EncodesAndDecodes) {
  const Vector& c = GetParam();
  auto text = base::z85::encode(c.bytes);
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(*text, c.text);
  auto bytes = base::z85::decode(c.text);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  EXPECT_EQ(*bytes, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Z85, Z85Vector, testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Z85Encode, RejectsLengthNotMultipleOfFour) {
  for (std::size_t n : {1u, 2u, 3u, 5u, 31u}) {
    Bytes bytes(n, 0x42);
    auto text = base::z85::encode(bytes);
    ASSERT_FALSE(text.has_value()) << n;
    EXPECT_NE(text.error().message.find("multiple of 4"), std::string::npos);
  }
}

struct BadText {
  const char* name;
  std::string_view text;
};

const BadText kBadTexts[] = {
    {"Short", "Hell"},
    {"Long", "HelloW"},
    {"Space", "Hell "},
    {"Quote", "Hel\"o"},
    {"Backslash", "Hel\\o"},
    {"Comma", "Hel,o"},
    {"Nul", std::string_view("Hel\0o", 5)},
    {"HighByte", "Hel\xFFo"},
    {"Overflow", "%nSc1"},  // 0xFFFFFFFF + 1
    {"Largest", "#####"},
};

class Z85Decode : public testing::TestWithParam<BadText> {};

TEST_P(Z85Decode, RejectsBadText) {
  auto bytes = base::z85::decode(GetParam().text);
  ASSERT_FALSE(bytes.has_value());
  EXPECT_FALSE(bytes.error().message.empty());
}

INSTANTIATE_TEST_SUITE_P(Z85, Z85Decode, testing::ValuesIn(kBadTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Z85RoundTrip, RandomKeysOfManyLengths) {
  for (std::size_t n = 0; n <= 64; n += 4) {
    Bytes bytes(n);
    ASSERT_TRUE(base::fill_random(bytes).has_value());
    auto text = base::z85::encode(bytes);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->size(), n / 4 * 5);
    auto back = base::z85::decode(*text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, bytes);
  }
}

}  // namespace
