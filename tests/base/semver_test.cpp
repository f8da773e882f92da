/*
 * Checks version parsing, printing and ordering. Accepted texts are split into their components
 * and must print back exactly as given; rejected ones must carry an error message. The ordering
 * tests build versions with a small helper and compare them directly, including the case where
 * ordering and equality deliberately give different answers.
 */
#include "base/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::semver::Version;

// Pre-release and build identifiers are held as text, which keeps forms such as "001" intact for
// printing.
struct ParseCase {
  const char* name;
  std::string_view text;
  std::uint64_t major, minor, patch;
  std::vector<std::string> pre;
  std::vector<std::string> build;
};

// LargeNumbers uses the highest value 64 unsigned bits can hold. A leading zero is accepted in
// build identifiers ("001") and in alphanumeric pre-release ones ("0a"), but not in purely numeric
// pre-release ones, as the table of rejected texts shows.
const ParseCase kValid[] = {
    {"Plain", "1.0.0", 1, 0, 0, {}, {}},
    {"Zeros", "0.0.0", 0, 0, 0, {}, {}},
    {"LargeNumbers", "18446744073709551615.2.3", 18446744073709551615ull, 2, 3, {}, {}},
    {"PreRelease", "1.0.0-alpha", 1, 0, 0, {"alpha"}, {}},
    {"PreReleaseDotted", "1.0.0-alpha.1", 1, 0, 0, {"alpha", "1"}, {}},
    {"PreReleaseHyphens", "1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
    {"PreReleaseZero", "1.0.0-0", 1, 0, 0, {"0"}, {}},
    {"PreReleaseAlnumLeadingZero", "1.0.0-0a", 1, 0, 0, {"0a"}, {}},
    {"Build", "1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
    {"BuildLeadingZerosAllowed", "1.0.0+001", 1, 0, 0, {}, {"001"}},
    {"PreAndBuild", "1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
    {"BuildWithHyphen", "1.0.0+21AF26D3----117B344092BD", 1, 0, 0, {}, {"21AF26D3----117B344092BD"}},
};

class SemverParse : public testing::TestWithParam<ParseCase> {};

TEST_P(SemverParse, ComponentsAndRoundTrip) {
  const ParseCase& c = GetParam();
  auto v = Version::parse(c.text);
  ASSERT_TRUE(v.has_value()) << v.error().message;
  EXPECT_EQ(v->major(), c.major);
  EXPECT_EQ(v->minor(), c.minor);
  EXPECT_EQ(v->patch(), c.patch);
  EXPECT_EQ(v->pre_release(), c.pre);
  EXPECT_EQ(v->build_metadata(), c.build);
  // Printing must give back the input byte for byte, so parsing may not normalize anything.
  EXPECT_EQ(v->to_string(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Semver, SemverParse, testing::ValuesIn(kValid),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::string_view text;
};

// Overflow is one more than the largest accepted major number, so it must be refused instead of
// wrapping to 0. Surrounding whitespace is not trimmed.
const BadCase kInvalid[] = {
    {"Empty", ""},
    {"TwoParts", "1.0"},
    {"FourParts", "1.0.0.0"},
    {"EmptyPart", "1..0"},
    {"TrailingDot", "1.0.0."},
    {"LeadingV", "v1.0.0"},
    {"LeadingZeroMajor", "01.0.0"},
    {"LeadingZeroMinor", "1.00.0"},
    {"LeadingZeroPatch", "1.0.01"},
    {"Negative", "-1.0.0"},
    {"Letters", "1.a.0"},
    {"Overflow", "18446744073709551616.0.0"},
    {"Whitespace", " 1.0.0"},
    {"TrailingWhitespace", "1.0.0 "},
    {"EmptyPreRelease", "1.0.0-"},
    {"EmptyPreReleaseIdentifier", "1.0.0-alpha..1"},
    {"PreReleaseLeadingZero", "1.0.0-01"},
    {"PreReleaseBadChar", "1.0.0-al_pha"},
    {"EmptyBuild", "1.0.0+"},
    {"EmptyBuildIdentifier", "1.0.0+a."},
    {"TwoPlus", "1.0.0+a+b"},
    {"BuildBadChar", "1.0.0+a!"},
    {"NonAscii", "1.0.0-\xC3\xA9"},
};

class SemverReject : public testing::TestWithParam<BadCase> {};

TEST_P(SemverReject, WithMessage) {
  auto v = Version::parse(GetParam().text);
  ASSERT_FALSE(v.has_value()) << v->to_string();
  EXPECT_FALSE(v.error().message.empty());
}

INSTANTIATE_TEST_SUITE_P(Semver, SemverReject, testing::ValuesIn(kInvalid),
                         [](const auto& info) { return std::string(info.param.name); });

// For texts known to be valid; it unwraps the result so that comparisons read plainly.
Version v(std::string_view text) { return Version::parse(text).value(); }

// The ordering example of the standard, each strictly below the next.
TEST(SemverPrecedence, StandardChainIsStrictlyIncreasing) {
  const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                         "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                         "1.1.0",       "2.0.0",         "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    // Compares each version with all later ones, not just its neighbour: 12 entries make 66 pairs,
    // each tried in both directions. This also catches an ordering that is not transitive.
    for (std::size_t j = i + 1; j < std::size(chain); ++j) {
      EXPECT_LT(v(chain[i]), v(chain[j])) << chain[i] << " < " << chain[j];
      EXPECT_GT(v(chain[j]), v(chain[i])) << chain[j] << " > " << chain[i];
    }
  }
}

TEST(SemverPrecedence, NumericIdentifiersCompareAsNumbersBeyond64Bits) {
  // Both numbers exceed 64 bits, so converting them to integers would overflow. Plain text order
  // would be wrong too, because "9" sorts after "1"; without leading zeros, the one with more
  // digits is the larger.
  EXPECT_LT(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000"));
  // As text, "10" would sort before "2".
  EXPECT_LT(v("1.0.0-2"), v("1.0.0-10"));
  EXPECT_LT(v("1.0.0-999"), v("1.0.0-a"));  // numeric ranks below alphanumeric
  EXPECT_LT(v("1.0.0-Z"), v("1.0.0-a"));    // ASCII order
}

TEST(SemverPrecedence, BuildMetadataIgnoredButNotEqual) {
  // Ordering treats these two as equivalent while == tells them apart. Sorted containers would
  // therefore merge versions that an equality check keeps separate.
  EXPECT_TRUE((v("1.0.0+a") <=> v("1.0.0+b")) == 0);
  EXPECT_FALSE(v("1.0.0+a") == v("1.0.0+b"));
  EXPECT_TRUE(v("1.0.0+a") == v("1.0.0+a"));
  // The pre-release decides the order; comparing the build parts zzz and aaa would have reversed
  // it.
  EXPECT_LT(v("1.0.0-rc.1+zzz"), v("1.0.0+aaa"));
}

}  // namespace
