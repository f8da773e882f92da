/*
 * Pins the security settings to exact values and checks how a policy text is split into
 * directives. The expected policy is stated twice, as one text and as a list of directives, and
 * the two are compared with each other as well as with the settings, so a change of policy has to
 * be made in both. A table of small policies then takes the splitter through empty, untidy and
 * repeated input.
 */
#include "config/security.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using config::PolicyDirective;

constexpr std::string_view kExpectedPolicy =
    "default-src 'self' https: wss:; script-src 'self' 'unsafe-inline' 'unsafe-eval' https:; "
    "style-src 'self' 'unsafe-inline' https:; img-src 'self' data: https: blob:; "
    "font-src 'self' data: https:; connect-src 'self' https: wss:; media-src 'self' https: blob:";

TEST(SecuritySettings, PolicyTextExactly) {
  auto settings = config::security_settings();
  EXPECT_EQ(settings.content_security_policy, kExpectedPolicy);
  EXPECT_EQ(settings.content_security_policy.size(), 255u);
  EXPECT_TRUE(std::all_of(settings.content_security_policy.begin(),
                          settings.content_security_policy.end(),
                          [](char c) { return c >= 0x20 && c < 0x7F; }));
}

TEST(SecuritySettings, SevenDirectivesInOrder) {
  const std::vector<PolicyDirective> expected = {
      {"default-src", {"'self'", "https:", "wss:"}},
      {"script-src", {"'self'", "'unsafe-inline'", "'unsafe-eval'", "https:"}},
      {"style-src", {"'self'", "'unsafe-inline'", "https:"}},
      {"img-src", {"'self'", "data:", "https:", "blob:"}},
      {"font-src", {"'self'", "data:", "https:"}},
      {"connect-src", {"'self'", "https:", "wss:"}},
      {"media-src", {"'self'", "https:", "blob:"}},
  };
  EXPECT_EQ(config::split_policy(config::security_settings().content_security_policy), expected);
  // The policy's own separators are exactly "; " and one space.
  std::string rebuilt;
  for (const auto& d : expected) {
    // The separator goes in only from the second directive on, so the rebuilt text neither starts
    // nor ends with one.
    if (!rebuilt.empty()) rebuilt += "; ";
    rebuilt += d.name;
    for (const auto& s : d.sources) rebuilt += " " + s;
  }
  EXPECT_EQ(rebuilt, kExpectedPolicy);
}

TEST(SecuritySettings, Switches) {
  auto s = config::security_settings();
  // Comparing with nullopt asks for an absent value; a present but empty one would fail.
  EXPECT_EQ(s.development_content_security_policy, std::nullopt);
  EXPECT_FALSE(s.freeze_prototype);
  EXPECT_FALSE(s.disable_policy_modification);
  EXPECT_FALSE(s.local_file_scheme.enabled);
  EXPECT_TRUE(s.local_file_scheme.allowed_paths.empty());
  EXPECT_EQ(s.pattern, "brownfield");
  EXPECT_TRUE(s.capability_references.empty());
  EXPECT_EQ(s.extra_headers, std::nullopt);
}

struct SplitCase {
  const char* name;
  std::string_view policy;
  std::vector<PolicyDirective> directives;
};

// A piece with nothing but whitespace between its semicolons yields no directive, so " ; ;; "
// gives an empty list. A directive without sources is kept with an empty source list, and a
// repeated name gives two entries in their order, neither merged nor replaced.
const SplitCase kSplitCases[] = {
    {"Empty", "", {}},
    {"OnlySeparators", " ; ;; ", {}},
    {"NoSources", "upgrade-insecure-requests", {{"upgrade-insecure-requests", {}}}},
    {"TrailingSeparator", "img-src data:;", {{"img-src", {"data:"}}}},
    {"ExtraWhitespace",
     "  img-src \t data:   blob: ;font-src x",
     {{"img-src", {"data:", "blob:"}}, {"font-src", {"x"}}}},
    {"RepeatedKept", "a 1; a 2", {{"a", {"1"}}, {"a", {"2"}}}},
};

class SplitPolicy : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitPolicy, Directives) {
  EXPECT_EQ(config::split_policy(GetParam().policy), GetParam().directives);
}

// The case name becomes the end of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Security, SplitPolicy, testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
