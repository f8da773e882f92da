/*
 * Checks URL patterns from parsing to matching: tables of pattern and URL text drive parameterised
 * tests that compare the verdict, the captured groups or the refusal with each row. The verdict is
 * asked for through test() with its default engine, test() with the backtracking engine and
 * exec(), which must not differ. Two further tests have no expected answers and demand only
 * agreement, on random patterns and on the match and group tables crossed with their URLs, so a
 * row added to those tables also runs against the others. The rest covers component shapes,
 * concurrent use and byte comparison.
 */
#include "base/url_pattern/url_pattern.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace base::url_pattern {

// How a failed expectation shows a group: found by argument-dependent lookup, so it lives in
// the group's own namespace, outside the unnamed one.
void PrintTo(const GroupValue& group, std::ostream* out) {
  *out << group.name << "=" << (group.value ? "\"" + *group.value + "\"" : "undefined");
}

namespace {

using base::url::Url;

// Turns a table's input into a Url. The text has to be one that parses: a failure is recorded with
// the text, but value() is taken either way. Inputs that may be refused go through Url::parse
// directly, as in the engine tests further down.
Url url(std::string_view text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return std::move(parsed.value());
}

// --- Matching -------------------------------------------------------------------------

struct MatchCase {
  const char* name;
  // C++ escaping comes first, so "\\:" in a row is the two characters "\:" in the pattern, an
  // escaped colon.
  const char* pattern;
  const char* input;
  bool matches;
  // Defaulted so that only the rows that ask for case-insensitive matching need to name it.
  IgnoreCase ignore_case = IgnoreCase::No;
};

const MatchCase kMatchCases[] = {
    // Fixed text and full wildcards.
    {"PathWildcardMatchesRoot", "https://example.com/*", "https://example.com/", true},
    {"PathWildcardMatchesDeepPathQueryAndHash", "https://example.com/*", "https://example.com/a/b?x=1#y",
     true},
    {"SchemeIsExact", "https://example.com/*", "http://example.com/", false},
    {"HostIsExact", "https://example.com/*", "https://example.org/", false},
    {"HostWildcardCrossesDots", "https://*.example.com/*", "https://a.b.example.com/x", true},
    {"HostWildcardNeedsTheDotBefore", "https://*.example.com/*", "https://example.com/x", false},
    {"HostWildcardIsNotASubstringTest", "https://*.example.com/*", "https://example.com.evil.test/x",
     false},
    {"HostWildcardInTheMiddle", "https://app-*.example.com/*", "https://app-pr-7.example.com/", true},
    {"HostWildcardInTheMiddleNeedsItsPrefix", "https://app-*.example.com/*", "https://appx.example.com/",
     false},
    {"PathWildcardIsNotMatchedByQuery", "https://example.com/a/*", "https://example.com/?/a/", false},
    {"MissingPathnameIsAnyPath", "https://example.com", "https://example.com/any/path", true},
    {"SlashPathnameIsOnlyTheRoot", "https://example.com/", "https://example.com/x", false},
    {"FixedPath", "https://example.com/foo", "https://example.com/foo", true},
    {"FixedPathRefusesTrailingSlash", "https://example.com/foo", "https://example.com/foo/", false},
    {"UserinfoIsAnyWhenNotGiven", "https://example.com/*", "https://user:pw@example.com/", true},
    {"UsernameGiven", "https://user@example.com/*", "https://user@example.com/", true},
    {"UsernameGivenRefusesNone", "https://user@example.com/*", "https://example.com/", false},
    // An escaped ":" still separates the password; an unescaped one starts a named group.
    {"PasswordGiven", "https://user\\:pw@example.com/*", "https://user:pw@example.com/", true},
    {"PasswordGivenRefusesOther", "https://user\\:pw@example.com/*", "https://user:px@example.com/",
     false},
    {"UnescapedColonInUserinfoIsAGroup", "https://user:pw@example.com/*", "https://user:pw@example.com/",
     false},
    // Ports: the default port is no port.
    {"NoPortRefusesOtherPort", "https://example.com/*", "https://example.com:8443/", false},
    {"NoPortAcceptsExplicitDefault", "https://example.com/*", "https://example.com:443/", true},
    {"DefaultPortInPatternIsNoPort", "https://example.com:443/*", "https://example.com/", true},
    {"GivenPort", "http://localhost:3456/*", "http://localhost:3456/a", true},
    {"GivenPortRefusesNeighbour", "http://localhost:3456/*", "http://localhost:3457/a", false},
    {"GivenPortRefusesNoPort", "http://localhost:3456/*", "http://localhost/a", false},
    {"PortLeadingZeros", "http://localhost:03456/*", "http://localhost:3456/", true},
    {"PortWildcard", "http://localhost:*/*", "http://localhost:9/", true},
    // An explicit port 0 is a port, not the absence of one.
    {"PortZeroRefusesNoPort", "https://x.example:0/*", "https://x.example/", false},
    {"NoPortRefusesPortZero", "https://x.example/*", "https://x.example:0/", false},
    {"PortZero", "https://x.example:0/*", "https://x.example:0/a", true},
    {"PortZeroNonSpecial", "foo://x:0/*", "foo://x:0/a", true},
    {"NoPortNonSpecialRefusesPortZero", "foo://x/*", "foo://x:0/a", false},
    // Case: hosts and schemes are canonicalised; paths are case-sensitive unless asked.
    {"HostPatternIsLowerCased", "https://EXAMPLE.com/*", "https://example.com/", true},
    {"SchemePatternIsLowerCased", "HTTPS://example.com/*", "https://example.com/", true},
    {"PathIsCaseSensitive", "https://example.com/foo", "https://example.com/FOO", false},
    {"PathIgnoringCase", "https://example.com/foo", "https://example.com/FOO", true, IgnoreCase::Yes},
    {"SearchIgnoringCase", "https://example.com/x?Q=A", "https://example.com/x?q=a", true,
     IgnoreCase::Yes},
    {"HostCaseIsNotAnOption", "https://example.com/*", "https://EXAMPLE.COM/", true},
    // Named groups.
    {"NamedGroup", "https://example.com/users/:id", "https://example.com/users/42", true},
    {"NamedGroupIsOneSegment", "https://example.com/users/:id", "https://example.com/users/4/2", false},
    {"NamedGroupIsNotEmpty", "https://example.com/users/:id", "https://example.com/users/", false},
    {"OptionalGroupAbsent", "https://example.com/users/:id?", "https://example.com/users", true},
    {"OptionalGroupPresent", "https://example.com/users/:id?", "https://example.com/users/7", true},
    {"OneOrMore", "https://example.com/files/:path+", "https://example.com/files/a/b/c", true},
    {"OneOrMoreNeedsOne", "https://example.com/files/:path+", "https://example.com/files", false},
    {"ZeroOrMore", "https://example.com/files/:path*", "https://example.com/files", true},
    {"ZeroOrMoreMany", "https://example.com/files/:path*", "https://example.com/files/a/b", true},
    {"HostSegmentStopsAtDot", "https://:sub.example.com/*", "https://a.example.com/", true},
    {"HostSegmentRefusesTwoLabels", "https://:sub.example.com/*", "https://a.b.example.com/", false},
    // Regular expression groups and non-capturing groups.
    {"RegexpDigits", "https://example.com/:id(\\d+)", "https://example.com/123", true},
    {"RegexpDigitsRefusesLetters", "https://example.com/:id(\\d+)", "https://example.com/12a", false},
    {"RegexpAlternation", "https://example.com/(foo|bar)", "https://example.com/bar", true},
    {"RegexpAlternationRefusesOther", "https://example.com/(foo|bar)", "https://example.com/baz", false},
    {"RegexpClassAndCount", "https://example.com/([a-f0-9]{4})", "https://example.com/beef", true},
    {"RegexpCountIsExact", "https://example.com/([a-f0-9]{4})", "https://example.com/beefs", false},
    {"RegexpClassIgnoringCase", "https://example.com/([a-f]+)", "https://example.com/BEEF", true,
     IgnoreCase::Yes},
    {"RegexpNonCapturingInside", "https://example.com/((?:ab)+c)", "https://example.com/ababc", true},
    {"BraceGroupOptionalPresent", "https://example.com/book{s}?", "https://example.com/books", true},
    {"BraceGroupOptionalAbsent", "https://example.com/book{s}?", "https://example.com/book", true},
    {"BraceGroupOptionalOther", "https://example.com/book{s}?", "https://example.com/bookx", false},
    {"BraceGroupWithoutModifierIsText", "https://example.com/{foo}", "https://example.com/foo", true},
    {"EscapedAsteriskIsText", "https://example.com/a\\*b", "https://example.com/a*b", true},
    {"EscapedAsteriskIsNotAWildcard", "https://example.com/a\\*b", "https://example.com/axb", false},
    {"NestedRepeatsStayLinear", "https://example.com/*+/*+/*+/*+x",
     "https://example.com/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/y", false},
    // IPv6 hosts: colons are escaped in a pattern, hex digits are lower-cased.
    {"Ipv6Loopback", "http://[\\:\\:1]/*", "http://[::1]/", true},
    {"Ipv6OtherAddress", "http://[\\:\\:1]/*", "http://[::2]/", false},
    {"Ipv6WithPort", "http://[\\:\\:1]:8080/*", "http://[::1]:8080/x", true},
    {"Ipv6HexIsLowerCased", "http://[\\:\\:AB]/*", "http://[::ab]/", true},
    // Percent-encoding and dot segments are canonicalised like the URL.
    {"NonAsciiPathEncoded", "https://example.com/caf\xC3\xA9", "https://example.com/caf%C3%A9", true},
    {"NonAsciiPathAgainstRawInput", "https://example.com/caf\xC3\xA9", "https://example.com/caf\xC3\xA9",
     true},
    {"SpaceInPath", "https://example.com/a b", "https://example.com/a%20b", true},
    {"DotSegmentsResolved", "https://example.com/a/../b", "https://example.com/b", true},
    {"PercentEncodedHostDecoded", "https://%65xample.com/*", "https://example.com/", true},
    {"IdnHostToPunycode", "https://m\xC3\xBCnchen.example/*", "https://xn--mnchen-3ya.example/", true},
    {"IpV4HostCanonical", "http://0x7f.1/*", "http://127.0.0.1/", true},
    {"SearchGiven", "https://example.com/x?q=1", "https://example.com/x?q=1", true},
    {"SearchGivenRefusesOther", "https://example.com/x?q=1", "https://example.com/x?q=2", false},
    {"SearchGivenRefusesNone", "https://example.com/x?q=1", "https://example.com/x", false},
    {"SearchEncoded", "https://example.com/\\*?a b", "https://example.com/*?a%20b", true},
    {"HashGiven", "https://example.com/*#top", "https://example.com/#top", true},
    {"HashGivenRefusesOther", "https://example.com/*#top", "https://example.com/#x", false},
    {"EmptySearchIsOnlyEmpty", "https://example.com/x?", "https://example.com/x?a", false},
    // After a wildcard or group "?" is a modifier, not the start of the search.
    {"QuestionMarkAfterWildcardIsAModifier", "https://example.com/*?q=1",
     "https://example.com/zq=1?other", true},
    // Non-special schemes.
    // ":" followed by a name character starts a group, so the protocol's ":" is escaped.
    {"OpaquePath", "mailto\\:*@example.com", "mailto:someone@example.com", true},
    {"OpaquePathRefusesOther", "mailto\\:*@example.com", "mailto:someone@example.org", false},
    {"OpaquePathProtocolWildcard", "mailto:*", "mailto:someone@example.com", true},
    {"NonSpecialHostKeepsCase", "foo://Host/*", "foo://Host/x", true},
    {"NonSpecialHostIsCaseSensitive", "foo://Host/*", "foo://host/x", false},
    {"ProtocolAlternatives", "http{s}?://example.com/*", "http://example.com/", true},
    {"ProtocolAlternativesSecure", "http{s}?://example.com/*", "https://example.com/", true},
    {"ProtocolAlternativesOther", "http{s}?://example.com/*", "ftp://example.com/", false},
};

class Match : public testing::TestWithParam<MatchCase> {};

// Each way of asking is held to the row's own answer, not just to the others, so a mistake that
// all of them share still fails.
TEST_P(Match, BothEnginesAgree) {
  const MatchCase& c = GetParam();
  auto pattern = UrlPattern::parse(c.pattern, Options{c.ignore_case});
  // Every pattern in this table has to parse, including those in rows that expect no match; a
  // refusal to parse is not a mismatch. The patterns that must be refused have their own table.
  ASSERT_TRUE(pattern.has_value()) << c.pattern << ": " << pattern.error().message;
  const Url input = url(c.input);
  EXPECT_EQ(pattern->test(input), c.matches) << c.pattern << " vs " << input.href();
  EXPECT_EQ(pattern->test(input, MatchEngine::Backtracking), c.matches)
      << c.pattern << " vs " << input.href();
  // exec() reports a mismatch by returning no result, so only its presence is compared here; the
  // captured values are checked by the group tests.
  EXPECT_EQ(pattern->exec(input).has_value(), c.matches);
}

// The row name becomes the last part of the test name, as in
// UrlPattern/Match.BothEnginesAgree/FixedPath, so one row can be run with a filter. Names must be
// unique within the table.
INSTANTIATE_TEST_SUITE_P(UrlPattern, Match, testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Group values ------------------------------------------------------------------------

struct GroupCase {
  const char* name;
  const char* pattern;
  const char* input;
  // Groups in the order they appear in the component's pattern. A value of std::nullopt is a group
  // that took no part in the match, while "" is one that took part and matched nothing.
  std::vector<GroupValue> hostname;
  std::vector<GroupValue> pathname;
  std::optional<std::vector<GroupValue>> search = std::nullopt;  // looked at when given
};

const GroupCase kGroupCases[] = {
    {"Named", "https://example.com/users/:id", "https://example.com/users/42", {}, {{"id", "42"}}},
    {"Repeated",
     "https://example.com/files/:path+",
     "https://example.com/files/a/b",
     {},
     {{"path", "a/b"}}},
    {"OptionalAbsentIsUndefined",
     "https://example.com/users/:id?",
     "https://example.com/users",
     {},
     {{"id", std::nullopt}}},
    {"WildcardsAreNumbered",
     "https://*.example.com/*",
     "https://a.b.example.com/x/y",
     {{"0", "a.b"}},
     {{"0", "x/y"}}},
    // "[^/]+?" is lazy and ".*" greedy, as the generated regular expression has them.
    {"SegmentIsLazy",
     "https://example.com/:a-:b",
     "https://example.com/x-y-z",
     {},
     {{"a", "x"}, {"b", "y-z"}}},
    {"FullWildcardIsGreedy",
     "https://example.com/*-*",
     "https://example.com/x-y-z",
     {},
     {{"0", "x-y"}, {"1", "z"}}},
    {"RegexpValue",
     "https://example.com/:id(\\d+):rest",
     "https://example.com/12ab",
     {},
     {{"id", "12"}, {"rest", "ab"}}},
    // An optional group may not match the empty string: what matched nothing is undefined.
    {"OptionalWildcardAfterGreedyIsUndefined",
     "https://example.com/*{}**?",
     "https://example.com/foobar",
     {},
     {{"0", "foobar"}, {"1", std::nullopt}}},
    {"OptionalRegexpMatchingNothingIsUndefined",
     "https://example.com/x?(a*)?",
     "https://example.com/x?",
     {},
     {},
     std::vector<GroupValue>{{"0", std::nullopt}}},
    {"OptionalRegexpMatchingSomething",
     "https://example.com/x?(a*)?",
     "https://example.com/x?aa",
     {},
     {},
     std::vector<GroupValue>{{"0", "aa"}}},
    {"OptionalGroupMatchingNothingIsUndefined",
     "https://example.com/x:a(b*)?c",
     "https://example.com/xc",
     {},
     {{"a", std::nullopt}}},
    // With a prefix the iteration is not empty, so the value is "".
    {"OptionalGroupWithPrefixIsEmpty",
     "https://example.com/:a(b*)?c",
     "https://example.com/c",
     {},
     {{"a", ""}}},
    {"ZeroOrMoreNeverIteratesEmpty",
     "https://example.com/x?(a*)*",
     "https://example.com/x?",
     {},
     {},
     std::vector<GroupValue>{{"0", ""}}},
};

class Groups : public testing::TestWithParam<GroupCase> {};

TEST_P(Groups, AreTheRegularExpressionCaptures) {
  const GroupCase& c = GetParam();
  // Parsed with the default options; the cross test below relies on these patterns being
  // case-sensitive ones and lists them with IgnoreCase::No.
  auto pattern = UrlPattern::parse(c.pattern);
  ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
  // The Url is a temporary that ends with this statement, so the groups read below must not point
  // into it.
  auto result = pattern->exec(url(c.input));
  ASSERT_TRUE(result.has_value());
  // Whole lists are compared, so a missing, extra or reordered group fails too. Most rows expect
  // an empty hostname list, which also checks that a pathname group is not reported under the
  // host.
  EXPECT_EQ(result->hostname.groups, c.hostname);
  EXPECT_EQ(result->pathname.groups, c.pathname);
  // Rows without a search list leave the search groups unchecked, whatever they are.
  if (c.search) {
    EXPECT_EQ(result->search.groups, *c.search);
  }
}

INSTANTIATE_TEST_SUITE_P(UrlPattern, Groups, testing::ValuesIn(kGroupCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Patterns that do not compile --------------------------------------------------------

struct BadCase {
  const char* name;
  const char* pattern;
};

const BadCase kBadCases[] = {
    {"NoProtocol", "/foo/*"},
    {"EmptyGroupName", "https://example.com/:"},
    {"DuplicateGroupName", "https://example.com/:a/:a"},
    {"UnclosedBrace", "https://example.com/{a"},
    {"NestedBrace", "https://example.com/{a{b}}"},
    {"UnbalancedRegexp", "https://example.com/(a"},
    {"CapturingGroupInRegexp", "https://example.com/(a(b))"},
    {"RegexpStartingWithQuestionMark", "https://example.com/(?=a)"},
    {"EmptyRegexp", "https://example.com/()"},
    {"TrailingBackslash", "https://example.com/a\\"},
    // Limits that keep a mistaken pattern from costing the compiler time, memory or stack.
    {"RepeatsMultiplyPastTheLimit", "https://example.com/((?:(?:(?:a{0,100}){0,100}){0,100}){0,100})"},
    {"GroupsNestTooDeeply",
     "https://example.com/((?:(?:(?:(?:(?:(?:(?:(?:(?:(?:(?:(?:(?:(?:(?:(?:(?:(?:(?:(?:(?:(?:"
     "(?:(?:(?:(?:(?:(?:(?:(?:(?:(?:(?:a))))))))))))))))))))))))))))))))))"},
    {"InvalidProtocol", "ht tp://example.com/*"},
    {"PortOutOfRange", "https://example.com:65536/*"},
    {"PortNotANumber", "https://example.com:8o/*"},
    {"ForbiddenHostCodePoint", "https://exa<mple.com/*"},
    {"InvalidPunycode", "https://xn--a.example/*"},
    {"UnescapedIpv6", "https://[::1]/*"},
    {"Ipv6WithLetters", "https://[\\:\\:g]/*"},
    {"NothingToRepeat", "https://example.com/(*a)"},
    {"UnterminatedClass", "https://example.com/([a)"},
    {"RangeOutOfOrder", "https://example.com/([z-a])"},
    {"CountOutOfOrder", "https://example.com/(a{2,1})"},
    // Beyond the supported subset: refused when compiled, never matched differently.
    {"LookaheadUnsupported", "https://example.com/(a(?=b))"},
    {"AssertionUnsupported", "https://example.com/(^a)"},
    {"WordBoundaryUnsupported", "https://example.com/(\\bx)"},
    {"PropertyEscapeUnsupported", "https://example.com/(\\p{L})"},
    {"BackreferenceUnsupported", "https://example.com/((?:a)\\1)"},
};

class Bad : public testing::TestWithParam<BadCase> {};

TEST_P(Bad, IsAnError) {
  auto pattern = UrlPattern::parse(GetParam().pattern);
  // EXPECT rather than ASSERT, so the condition below is needed: error() may only be read when the
  // parse really failed.
  EXPECT_FALSE(pattern.has_value()) << GetParam().pattern;
  if (!pattern.has_value()) {
    // Only the presence of a message is required, so its wording can change without touching the
    // table.
    EXPECT_FALSE(pattern.error().message.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(UrlPattern, Bad, testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The direct forms ------------------------------------------------------------------------

TEST(UrlPatternShape, PolicyPatternsNeedNoBacktracking) {
  auto pattern = UrlPattern::parse("https://quorvane-*.hosting.example/*");
  ASSERT_TRUE(pattern.has_value());
  // Checks the shape and not just the verdict: a component that fell back to the general program
  // would still match correctly, and no matching test here would notice.
  EXPECT_EQ(pattern->protocol().shape(), Component::Shape::Exact);
  EXPECT_EQ(pattern->hostname().shape(), Component::Shape::Glob);
  EXPECT_EQ(pattern->port().shape(), Component::Shape::Exact);
  EXPECT_EQ(pattern->pathname().shape(), Component::Shape::Glob);
  // Search and username are not given either, but unlike the port they then accept any value, so
  // there is nothing to compare.
  EXPECT_EQ(pattern->search().shape(), Component::Shape::Everything);
  EXPECT_EQ(pattern->username().shape(), Component::Shape::Everything);
}

// --- The direct forms against the general program ----------------------------------------

// Random patterns of fixed text, wildcards, groups and modifiers against random URLs: the
// direct comparisons and the general program must agree on every one.
TEST(UrlPatternEngines, AgreeOnRandomPatterns) {
  // A fixed seed, so the same build draws the same cases on each run and a failure can be
  // repeated. Adding, removing or moving a draw changes all the cases after it.
  std::mt19937 random(20261218);
  // Joins count pieces drawn with repetition. The list must not be empty, because size() - 1 would
  // wrap round; a count of zero gives an empty string.
  auto pick = [&random](const std::vector<std::string>& pieces, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
      text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
    return text;
  };
  // Few letters and short pieces on purpose: with a larger alphabet random URLs would hardly ever
  // match, and agreement on mismatches alone proves little.
  const std::vector<std::string> host_pieces = {"a", "b", ".", "-", "*", "ab"};
  const std::vector<std::string> path_pieces = {"/",     "a",  "b",   "*",     "/*", "{c}?",
                                                "(a|b)", "*?", "/*+", "{/a}*", "ab"};
  const std::vector<std::string> input_host_pieces = {"a", "b", ".", "-", "ab"};
  // Has a "c" so that the optional "{c}?" of the patterns is sometimes present in the input.
  const std::vector<std::string> input_path_pieces = {"/", "a", "b", "c", "ab"};
  // Counts the patterns that parse, so that the skipping below cannot quietly empty the test.
  int compiled = 0;
  // p % 5 and p % 4 go through all 20 pairs of path and host lengths, so 300 rounds try each pair
  // 15 times.
  for (int p = 0; p < 300; ++p) {
    std::string path = pick(path_pieces, 1 + p % 5);
    // Named groups need distinct names; give each ":" piece its own.
    for (int n = 0; n < 2; ++n)
      if (random() % 3 == 0) path += "/:n" + std::to_string(n);
    // The fixed "x" keeps the host from being empty and ends the host pieces with plain text; the
    // inputs have it in the same place, so that they can match.
    const std::string text = "https://" + pick(host_pieces, 1 + p % 4) + "x" + path;
    auto pattern = UrlPattern::parse(text);
    // Random pieces can join into a pattern that is refused, which is no failure in this test.
    if (!pattern.has_value()) continue;
    ++compiled;
    // At most 40 URLs per pattern, with 1 to 4 host pieces and 0 to 5 path pieces; with none the
    // path is just "/".
    for (int i = 0; i < 40; ++i) {
      const std::string input =
          "https://" + pick(input_host_pieces, 1 + i % 4) + "x/" + pick(input_path_pieces, i % 6);
      // This local hides the url() helper, which would record a failure for an input that does not
      // parse; here such an input is skipped.
      auto url = Url::parse(input);
      if (!url.has_value()) continue;
      const bool direct = pattern->test(url.value());
      // ASSERT stops at the first disagreement, since one faulty pattern could otherwise report up
      // to 40 times. The message holds both texts, enough to make a table row of the case.
      ASSERT_EQ(direct, pattern->test(url.value(), MatchEngine::Backtracking))
          << text << " vs " << input;
      ASSERT_EQ(direct, pattern->exec(url.value()).has_value()) << text << " vs " << input;
    }
  }
  // More than two thirds of the 300 patterns must have been compared. If a change to the pieces or
  // to the parser lowers the count, too little is being tested.
  EXPECT_GT(compiled, 200);
}

// Every pattern of the tables above through every engine against every URL of the tables
// (and port variants of them): the direct comparisons, the general program, the component
// form and exec() must give one answer.
TEST(UrlPatternEngines, AgreeOnTheTablePatterns) {
  std::vector<std::string> inputs;
  for (const MatchCase& c : kMatchCases) inputs.push_back(c.input);
  for (const GroupCase& c : kGroupCases) inputs.push_back(c.input);
  // Port 0, port 1 and no port on the same hosts, to catch an engine or form that takes an
  // explicit 0 for an absent port. The last two are paths that end where a group would begin.
  for (const char* extra : {"https://x.example/", "https://x.example:0/", "https://x.example:1/",
                            "foo://x:0/a", "foo://x/a", "http://localhost:0/a", "https://example.com:0/",
                            "https://example.com/users/", "https://example.com/files/"})
    inputs.push_back(extra);
  std::vector<Url> urls;
  // An input that does not parse is dropped without a failure here; the table tests already report
  // it through url().
  for (const std::string& input : inputs)
    if (auto parsed = Url::parse(input); parsed.has_value()) urls.push_back(std::move(parsed.value()));
  // The case option travels with its pattern, because a row such as PathIgnoringCase is parsed
  // differently without it.
  std::vector<std::pair<std::string, IgnoreCase>> patterns;
  for (const MatchCase& c : kMatchCases) patterns.emplace_back(c.pattern, c.ignore_case);
  for (const GroupCase& c : kGroupCases) patterns.emplace_back(c.pattern, IgnoreCase::No);
  // Most pairs come from different rows, so no expected answer is known for them; the default
  // engine's verdict serves as the reference instead.
  for (const auto& [text, ignore_case] : patterns) {
    auto pattern = UrlPattern::parse(text, Options{ignore_case});
    ASSERT_TRUE(pattern.has_value()) << text;
    for (const Url& input : urls) {
      // Built once per URL and passed to both component calls below, which must answer as the
      // calls on the Url itself do.
      const UrlComponents components(input);
      const bool direct = pattern->test(input);
      // EXPECT lets the remaining pairs run, so one disagreement does not hide others in the cross
      // product.
      EXPECT_EQ(direct, pattern->test(input, MatchEngine::Backtracking))
          << text << " vs " << input.href();
      EXPECT_EQ(direct, pattern->test(components)) << text << " vs " << input.href();
      EXPECT_EQ(direct, pattern->test(components, MatchEngine::Backtracking))
          << text << " vs " << input.href();
      EXPECT_EQ(direct, pattern->exec(input).has_value()) << text << " vs " << input.href();
      (void)pattern->pathname().test(input.pathname(), MatchEngine::Backtracking);
      // last_run_cost() is called on the class and tells of the latest run, so the pathname test
      // just above must stay directly before it: another match in between would replace the
      // figure. The bound is worked out from the length of the same pathname.
      EXPECT_LE(Component::last_run_cost(), pattern->pathname().cost_bound(input.pathname().size()))
          << text << " vs " << input.href();
    }
  }
}

// The general program keeps its scratch space per thread; tests on several threads at once
// give what they give on one.
TEST(UrlPatternEngines, ConcurrentTestsAgree) {
  // Mixes a host segment, a digits-only group and a repeated group, so that a match has several
  // captures to track.
  auto pattern = UrlPattern::parse("https://:sub.example.com/files/:id(\\d+)/:rest*");
  ASSERT_TRUE(pattern.has_value());
  // Should match with sub "a", id "123" and rest "x/y". The URL below differs in "12a", which \d+
  // refuses; alternating the two would show state left over from the previous test.
  const Url yes = url("https://a.example.com/files/123/x/y");
  const Url no = url("https://a.example.com/files/12a/x");
  std::vector<std::thread> threads;
  // One counter per thread, sized before any thread starts: each thread writes only its own
  // element and the vector never reallocates, so no lock or atomic is needed.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while threads run. The rest is captured
    // by reference, which holds because all threads are joined before these locals go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i)
        if (!pattern->test(yes) || pattern->test(no)) ++failures[t];
    });
  }
  // Joining comes before the counters are read, which makes the threads' writes visible here; a
  // std::thread destroyed while still joinable would end the program.
  for (std::thread& thread : threads) thread.join();
  // Comparing the whole vector shows in the output which threads failed and how often.
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace base::url_pattern

namespace base::url_pattern {
namespace {

// Byte equality of every length up to 40, against the same bytes and against a copy that
// differs in one byte at each position in turn (the loads overlap differently per length).
TEST(BytesEqual, FindsEveryDifferenceAtEveryLength) {
  // Zero is included: two empty strings must be equal, the inner loop does not run, and "" must
  // still differ from "x".
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string a;
    for (std::size_t i = 0; i < n; ++i) a += static_cast<char>('a' + i % 26);
    // A copy with its own storage, so equality has to come from the bytes and not from the two
    // addresses being the same.
    const std::string same = a;
    EXPECT_TRUE(bytes_equal(a, same)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      std::string other = a;
      // Flips a single bit, so 'a' (0x61) becomes 'A' (0x41). The byte always changes, and a
      // comparison that ignored letter case would be caught too.
      other[at] = static_cast<char>(other[at] ^ 0x20);
      EXPECT_FALSE(bytes_equal(a, other)) << n << " at " << at;
    }
    // Here the first n bytes are equal and only the length differs, so comparing just the shorter
    // length would wrongly succeed.
    EXPECT_FALSE(bytes_equal(a, a + "x")) << n;
  }
}

}  // namespace
}  // namespace base::url_pattern
