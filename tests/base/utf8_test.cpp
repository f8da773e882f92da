#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct DecodeCase {
  const char* name;
  std::string_view text;
  // Each step's code point (U+FFFD when ill-formed) and length.
  std::vector<std::pair<char32_t, std::size_t>> steps;
};

const DecodeCase kDecodeCases[] = {
    {"Ascii", "a\x7F", {{'a', 1}, {0x7F, 1}}},
    {"TwoBytes", "\xC3\xA9", {{0xE9, 2}}},
    {"ThreeBytes", "\xE2\x82\xAC", {{0x20AC, 3}}},
    {"FourBytes", "\xF0\x9F\x98\x80", {{0x1F600, 4}}},
    {"LargestScalar", "\xF4\x8F\xBF\xBF", {{0x10FFFF, 4}}},
    // Ill-formed: the longest prefix that could have begun a sequence, then a new step.
    {"LoneContinuation",
     "\x80"
     "a",
     {{0xFFFD, 1}, {'a', 1}}},
    {"OverlongTwoBytes", "\xC0\xAF", {{0xFFFD, 1}, {0xFFFD, 1}}},
    {"OverlongThreeBytes", "\xE0\x80\xAF", {{0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}}},
    {"Surrogate", "\xED\xA0\x80", {{0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}}},
    {"PastLargestScalar", "\xF4\x90\x80\x80", {{0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}, {0xFFFD, 1}}},
    {"LeadF5", "\xF5\x80", {{0xFFFD, 1}, {0xFFFD, 1}}},
    {"TruncatedIsOneStep",
     "\xE2\x82"
     "a",
     {{0xFFFD, 2}, {'a', 1}}},
    {"TruncatedAtEnd", "\xF0\x9F\x98", {{0xFFFD, 3}}},
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, StepsAsTheEncodingStandard) {
  const DecodeCase& c = GetParam();
  std::vector<std::pair<char32_t, std::size_t>> steps;
  for (std::size_t at = 0; at < c.text.size();) {
    const base::utf8::Step step = base::utf8::decode(c.text, at);
    EXPECT_EQ(step.well_formed, step.code_point != base::utf8::kReplacementCharacter);
    steps.emplace_back(step.code_point, step.length);
    at += step.length;
  }
  EXPECT_EQ(steps, c.steps);
}

INSTANTIATE_TEST_SUITE_P(Utf8, Decode, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, ReplacesIllFormedStepsOnly) {
  std::string out = "untouched";
  EXPECT_FALSE(base::utf8::replace_ill_formed("caf\xC3\xA9", out));
  EXPECT_EQ(out, "untouched");
  EXPECT_TRUE(
      base::utf8::replace_ill_formed("a\xE2\x82"
                                     "b\xFF\xC3\xA9",
                                     out));
  EXPECT_EQ(out,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xC3\xA9");
}

}  // namespace
