/*
 * Checks base::Glob from three sides: pattern and text pairs with the expected answer, malformed
 * patterns with the error kind and position that compile() must report, and a pattern with many
 * stars on a long text. A pattern is compiled first and matches() is asked only of the result. A
 * match covers the whole text, and ? or a set takes one code point, or one byte where the text is
 * not valid UTF-8.
 */
#include "base/glob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

struct MatchCase {
  const char* name;
  std::string_view pattern;
  std::string_view text;
  bool matches;
};

// StarBacktracks shows why a star cannot settle for its first try: in "*ab" on "aaab", a star
// taking nothing or one a leaves the pattern's b facing an a, and only taking two makes the rest
// fit. In sets, a ] directly after [ or [! is a member, a dash at either end is itself, and !
// negates while ^ does not.
const MatchCase kMatchCases[] = {
    {"LiteralWhole", "abc", "abc", true},
    {"LiteralIsWholeTextNotPrefix", "abc", "abcd", false},
    {"LiteralIsWholeTextNotSuffix", "bcd", "abcd", false},
    {"CaseSensitive", "ABC", "abc", false},
    {"EmptyPatternEmptyText", "", "", true},
    {"EmptyPatternOtherText", "", "a", false},
    {"StarMatchesEmpty", "*", "", true},
    {"StarMatchesAnything", "*", "any text at all", true},
    {"StarCrossesSlash", "https://*", "https://example.com/a/b?c#d", true},
    {"StarSchemeMismatch", "https://*", "http://example.com", false},
    {"HttpStarDoesNotMatchHttps", "http://*", "https://x", false},
    {"StarInMiddle", "a*z", "a/b/c/z", true},
    {"StarNeedsSuffix", "a*z", "a/b/c/y", false},
    {"StarBacktracks", "*ab", "aaab", true},
    {"TwoStars", "*a*b*", "xxaxxbxx", true},
    {"TwoStarsOrderMatters", "*b*a*", "xxaxxbxx", false},
    {"DoubleStarSameAsStar", "a**b", "a/x/b", true},
    {"QuestionOneChar", "a?c", "abc", true},
    {"QuestionNotZero", "a?c", "ac", false},
    {"QuestionNotTwo", "a?c", "abbc", false},
    {"QuestionMatchesSlash", "a?c", "a/c", true},
    {"QuestionIsOneCodePoint", "?", "\xC3\xA9", true},  // é is two bytes
    {"QuestionNotTwoCodePoints", "?", "\xC3\xA9\xC3\xA9", false},
    {"QuestionMatchesInvalidByte", "a?", "a\xFF", true},
    {"SetMember", "[abc]", "b", true},
    {"SetNonMember", "[abc]", "d", false},
    {"SetRange", "file[0-9].txt", "file7.txt", true},
    {"SetRangeOutside", "file[0-9].txt", "filex.txt", false},
    {"SetSeveralRanges", "[a-cx-z]", "y", true},
    {"SetSeveralRangesGap", "[a-cx-z]", "m", false},
    {"SetRangeOfCodePoints", "[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
    {"NegatedSet", "[!abc]", "d", true},
    {"NegatedSetMember", "[!abc]", "a", false},
    {"NegatedSetNeedsOneChar", "[!abc]", "", false},
    {"CloseBracketFirstIsLiteral", "[]a]", "]", true},
    {"CloseBracketFirstInNegated", "[!]a]", "]", false},
    {"DashLastIsLiteral", "[a-]", "-", true},
    {"DashFirstIsLiteral", "[-a]", "-", true},
    {"StarInsideSetIsLiteral", "[*]", "*", true},
    {"StarInsideSetNotWildcard", "[*]", "x", false},
    {"EscapedStar", "a\\*", "a*", true},
    {"EscapedStarNotWildcard", "a\\*", "ab", false},
    {"EscapedQuestion", "\\?", "?", true},
    {"EscapedBracket", "\\[a]", "[a]", true},
    {"EscapedCloseInSet", "[\\]]", "]", true},
    {"CaretIsNotNegation", "[^a]", "^", true},
    {"UnmatchedCloseBracketIsLiteral", "a]", "a]", true},
};

class GlobMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(GlobMatch, WholeTextMatch) {
  const MatchCase& c = GetParam();
  auto glob = base::Glob::compile(c.pattern);
  // Stops the case here on a compile error, since the next line dereferences the result.
  ASSERT_TRUE(glob.has_value()) << glob.error().message;
  EXPECT_EQ(glob->matches(c.text), c.matches) << "pattern " << c.pattern << " text " << c.text;
}

INSTANTIATE_TEST_SUITE_P(Glob, GlobMatch, testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  std::string_view pattern;
  base::GlobError::Kind kind;
  // Where the fault begins, counted from 0: the opening bracket for an unclosed set, the backslash
  // for a trailing escape, and the first character of the range, not the bracket, for a reversed
  // range, so "[z-a]" gives 1.
  std::size_t position;
};

// "[]" is unclosed because its ] is read as the first member and nothing is left to close the set.
// "[a\" is both unclosed and cut off after an escape; the escape is what gets reported, at 2.
const ErrorCase kErrorCases[] = {
    {"UnclosedSet", "a[bc", base::GlobError::Kind::UnclosedSet, 1},
    {"UnclosedEmptySet", "[", base::GlobError::Kind::UnclosedSet, 0},
    {"UnclosedNegatedSet", "[!", base::GlobError::Kind::UnclosedSet, 0},
    {"OnlyCloseBracketInside", "[]", base::GlobError::Kind::UnclosedSet, 0},
    {"UnclosedRange", "[a-", base::GlobError::Kind::UnclosedSet, 0},
    {"TrailingEscape", "abc\\", base::GlobError::Kind::TrailingEscape, 3},
    {"TrailingEscapeInSet", "[a\\", base::GlobError::Kind::TrailingEscape, 2},
    {"ReversedRange", "[z-a]", base::GlobError::Kind::ReversedRange, 1},
};

class GlobCompileError : public testing::TestWithParam<ErrorCase> {};

TEST_P(GlobCompileError, IsRejectedWithPosition) {
  const ErrorCase& c = GetParam();
  auto glob = base::Glob::compile(c.pattern);
  // Must be an ASSERT: error() may be read only when there is no value.
  ASSERT_FALSE(glob.has_value());
  EXPECT_EQ(glob.error().kind, c.kind);
  EXPECT_EQ(glob.error().position, c.position);
  // The wording is left free; it only has to be there.
  EXPECT_FALSE(glob.error().message.empty());
}

INSTANTIATE_TEST_SUITE_P(Glob, GlobCompileError, testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Patterns that make a naive backtracking matcher take exponential time. Finishing at all
// is the check: with exponential work this would not end within the test run.
TEST(GlobComplexity, ManyStarsOnLongTextFinish) {
  // Builds "*a" thirty times and then "b", so the last a must stand right before the final b. In
  // 5000 a's the thirty stars can be placed in a vast number of ways, and each fails only at the
  // b.
  std::string pattern;
  for (int i = 0; i < 30; ++i) pattern += "*a";
  pattern += "b";
  auto glob = base::Glob::compile(pattern);
  ASSERT_TRUE(glob.has_value());
  std::string text(5000, 'a');
  EXPECT_FALSE(glob->matches(text));
  // One b at the end is enough to match, which shows that the false above comes from the missing b
  // and not from a matcher that gives up on long input.
  EXPECT_TRUE(glob->matches(text + "b"));
}

}  // namespace
