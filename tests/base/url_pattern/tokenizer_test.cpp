// The pattern tokenizer, under both policies.

#include "base/url_pattern/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace base::url_pattern {
namespace {

// --- Tokens ------------------------------------------------------------------------------

struct TokenCase {
  const char* name;
  const char* input;
  TokenizePolicy policy;
  // When false, tokenize must give no result at all; the two lists below are then left empty and
  // are not compared.
  bool ok;
  // Runs parallel to values: entry i of both lists describes token i, and the closing End token is
  // counted, with an empty value.
  std::vector<TokenType> types;
  // Text without its pattern marks: ":id" gives "id", "(\d+)" gives "\d+" and the escaped "\."
  // gives ".".
  std::vector<std::string_view> values;
};

// "a:" appears under both policies: the ":" with no name after it becomes an InvalidChar token
// under Lenient, but fails the whole call under Strict.
const TokenCase kTokenCases[] = {
    {"AllKinds",
     "/:id(\\d+)?*{x}\\.",
     TokenizePolicy::Strict,
     true,
     {TokenType::Char, TokenType::Name, TokenType::Regexp, TokenType::OtherModifier, TokenType::Asterisk,
      TokenType::Open, TokenType::Char, TokenType::Close, TokenType::EscapedChar, TokenType::End},
     {"/", "id", "\\d+", "?", "*", "{", "x", "}", ".", ""}},
    {"UnicodeName",
     ":caf\xC3\xA9",
     TokenizePolicy::Strict,
     true,
     {TokenType::Name, TokenType::End},
     {"caf\xC3\xA9", ""}},
    {"NameStopsAtHyphen",
     ":a-b",
     TokenizePolicy::Strict,
     true,
     {TokenType::Name, TokenType::Char, TokenType::Char, TokenType::End},
     {"a", "-", "b", ""}},
    {"NestedNonCapturingRegexp",
     "((?:a)b)",
     TokenizePolicy::Strict,
     true,
     {TokenType::Regexp, TokenType::End},
     {"(?:a)b", ""}},
    {"LenientKeepsInvalid",
     "a:",
     TokenizePolicy::Lenient,
     true,
     {TokenType::Char, TokenType::InvalidChar, TokenType::End},
     {"a", ":", ""}},
    {"StrictRefusesInvalid", "a:", TokenizePolicy::Strict, false, {}, {}},
    {"NonAsciiRegexp", "(\xC3\xA9)", TokenizePolicy::Strict, false, {}, {}},
};

class Tokens : public testing::TestWithParam<TokenCase> {};

TEST_P(Tokens, AreTheStandardsTokens) {
  const TokenCase& c = GetParam();
  auto tokens = tokenize(c.input, c.policy);
  ASSERT_EQ(tokens.has_value(), c.ok);
  // A wanted refusal ends here, since there is no token list to read.
  if (!c.ok) return;
  std::vector<TokenType> types;
  std::vector<std::string_view> values;
  for (const Token& token : tokens.value()) {
    types.push_back(token.type);
    values.push_back(token.value);
  }
  // Vector equality includes the length, so a missing or extra token fails as well.
  EXPECT_EQ(types, c.types);
  EXPECT_EQ(values, c.values);
}

INSTANTIATE_TEST_SUITE_P(UrlPattern, Tokens, testing::ValuesIn(kTokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace base::url_pattern
