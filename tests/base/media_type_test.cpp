/*
 * Checks MediaType parsing, serialization and parameter lookup through two tables and one direct
 * test. Each accepted input is parsed once, its parts are compared with the expected row, and its
 * serialization is parsed again to prove that nothing is lost on the way. Rejected inputs must
 * yield an error carrying a message. The tests share no state, so a new input shape is covered by
 * adding a row to the matching table.
 */
#include "base/media_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::MediaType;
using Params = std::vector<MediaType::Parameter>;

// The views point at string literals, so they stay valid for the whole run. The serialized form is
// listed apart from the input because parsing normalizes: case, whitespace, dropped parameters and
// quoting may all differ.
struct ParseCase {
  const char* name;
  std::string_view input;
  std::string_view essence;
  Params parameters;
  std::string_view serialized;
};

// Quoting in the last column depends on the value, not on how it was written. An unterminated "abc
// comes back as plain abc, while a value with a space, an empty value or a high byte gets quotes.
// In QuotedTrailingBackslash the input ends right after the backslash, so there is nothing to
// escape: the value keeps it, and serializing doubles it and closes the quote.
const ParseCase kValid[] = {
    {"Json", "application/json", "application/json", {}, "application/json"},
    {"UpperCaseLowered", "Application/JSON", "application/json", {}, "application/json"},
    {"SurroundingWhitespace", " \t\r\ntext/plain\n ", "text/plain", {}, "text/plain"},
    {"WhitespaceBeforeSemicolon",
     "text/plain ;charset=utf-8",
     "text/plain",
     {{"charset", "utf-8"}},
     "text/plain;charset=utf-8"},
    {"Charset",
     "text/html; charset=UTF-8",
     "text/html",
     {{"charset", "UTF-8"}},
     "text/html;charset=UTF-8"},
    {"ParameterNameLowered",
     "text/plain;CHARSET=x",
     "text/plain",
     {{"charset", "x"}},
     "text/plain;charset=x"},
    {"FirstDuplicateWins", "text/plain;a=1;a=2", "text/plain", {{"a", "1"}}, "text/plain;a=1"},
    {"ParametersKeepOrder", "a/b;z=1;y=2", "a/b", {{"z", "1"}, {"y", "2"}}, "a/b;z=1;y=2"},
    {"QuotedValue", "a/b;x=\"hello world\"", "a/b", {{"x", "hello world"}}, "a/b;x=\"hello world\""},
    {"QuotedEscapes", "a/b;x=\"q\\\"b\\\\\"", "a/b", {{"x", "q\"b\\"}}, "a/b;x=\"q\\\"b\\\\\""},
    {"QuotedTrailingBackslash", "a/b;x=\"q\\", "a/b", {{"x", "q\\"}}, "a/b;x=\"q\\\\\""},
    {"UnterminatedQuote", "a/b;x=\"abc", "a/b", {{"x", "abc"}}, "a/b;x=abc"},
    {"TextAfterQuoteDropped",
     "a/b;x=\"abc\"def;y=1",
     "a/b",
     {{"x", "abc"}, {"y", "1"}},
     "a/b;x=abc;y=1"},
    {"EmptyQuotedValueKept", "a/b;x=\"\"", "a/b", {{"x", ""}}, "a/b;x=\"\""},
    {"EmptyValueSkipped", "a/b;x=;y=1", "a/b", {{"y", "1"}}, "a/b;y=1"},
    {"NameWithoutValueSkipped", "a/b;x;y=1", "a/b", {{"y", "1"}}, "a/b;y=1"},
    {"NameAtEndSkipped", "a/b;x", "a/b", {}, "a/b"},
    {"EqualsAtEndSkipped", "a/b;x=", "a/b", {}, "a/b"},
    {"BadNameSkipped", "a/b;x y=1;z=2", "a/b", {{"z", "2"}}, "a/b;z=2"},
    {"SpaceBeforeEqualsInvalidName", "a/b;x =1", "a/b", {}, "a/b"},
    {"ValueTrailingWhitespaceTrimmed", "a/b;x=1 \t", "a/b", {{"x", "1"}}, "a/b;x=1"},
    {"EmptyParameters", "a/b;;;", "a/b", {}, "a/b"},
    {"ValueWithHighBytes", "a/b;x=\xE9", "a/b", {{"x", "\xE9"}}, "a/b;x=\"\xE9\""},
    {"ValueControlCharDropped", "a/b;x=\x01;y=1", "a/b", {{"y", "1"}}, "a/b;y=1"},
    {"TokenPunctuation",
     "application/vnd.api+json",
     "application/vnd.api+json",
     {},
     "application/vnd.api+json"},
};

class MediaTypeParse : public testing::TestWithParam<ParseCase> {};

TEST_P(MediaTypeParse, EssenceParametersSerialization) {
  const ParseCase& c = GetParam();
  auto m = MediaType::parse(c.input);
  // Stops the test on an error, since the lines below dereference the result.
  ASSERT_TRUE(m.has_value()) << m.error().message;
  EXPECT_EQ(m->essence(), c.essence);
  EXPECT_EQ(m->type() + "/" + m->subtype(), c.essence);
  EXPECT_EQ(m->parameters(), c.parameters);
  EXPECT_EQ(m->serialize(), c.serialized);
  // A serialized type parses back to the same record.
  auto again = MediaType::parse(m->serialize());
  ASSERT_TRUE(again.has_value());
  // Compares whole records, so a change in how serialize quotes or escapes fails here if parse
  // does not undo it.
  EXPECT_EQ(*again, *m);
}

// The row's name becomes part of the test name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(MediaType, MediaTypeParse, testing::ValuesIn(kValid),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  const char* name;
  std::string_view input;
};

// NulInType passes its length of 10 explicitly; built from the bare literal, the view would end at
// the NUL and hold just "te". SubtypeOnlyWhitespace shows that the blank before the semicolon is
// trimmed first, leaving an empty subtype.
const BadCase kInvalid[] = {
    {"Empty", ""},
    {"OnlyWhitespace", " \t "},
    {"NoSlash", "json"},
    {"EmptyType", "/json"},
    {"EmptySubtype", "application/"},
    {"SubtypeOnlyWhitespace", "application/ ;a=b"},
    {"SpaceInType", "appli cation/json"},
    {"SpaceInSubtype", "application/js on"},
    {"WhitespaceBeforeSlash", "text /plain"},
    {"WhitespaceAfterSlash", "text/ plain"},
    {"SlashInSubtype", "text/plain/x"},
    {"ParenthesisInType", "text(x)/plain"},
    {"QuoteInSubtype", "text/\"plain\""},
    {"NonAsciiType", "t\xC3\xA9xt/plain"},
    {"NulInType", std::string_view("te\0t/plain", 10)},
    {"OnlyParameters", ";charset=utf-8"},
};

class MediaTypeReject : public testing::TestWithParam<BadCase> {};

TEST_P(MediaTypeReject, WithMessage) {
  auto m = MediaType::parse(GetParam().input);
  // The streamed text is evaluated only when the assertion fails, which is when a value exists to
  // serialize.
  ASSERT_FALSE(m.has_value()) << m->serialize();
  EXPECT_FALSE(m.error().message.empty());
}

INSTANTIATE_TEST_SUITE_P(MediaType, MediaTypeReject, testing::ValuesIn(kInvalid),
                         [](const auto& info) { return std::string(info.param.name); });

// Parsing lowers "Charset" to "charset", and lookup compares the given name exactly, so asking
// with a capital finds nothing. A missing name gives a null pointer, hence the check before the
// dereference.
TEST(MediaTypeLookup, ParameterByLowerCaseName) {
  auto m = MediaType::parse("application/octet-stream; Charset=binary").value();
  ASSERT_NE(m.parameter("charset"), nullptr);
  EXPECT_EQ(*m.parameter("charset"), "binary");
  EXPECT_EQ(m.parameter("Charset"), nullptr);
  EXPECT_EQ(m.parameter("boundary"), nullptr);
}

}  // namespace
