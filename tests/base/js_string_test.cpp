#include "base/js_string.h"

#include <gtest/gtest.h>

namespace {

struct LiteralCase {
  const char* name;
  std::string_view text;
  std::string_view literal;
};

const LiteralCase kLiteralCases[] = {
    {"Empty", "", R"("")"},
    {"Plain", "main", R"("main")"},
    {"QuotesAndBackslash", R"(a"b\c)", R"("a\"b\\c")"},
    {"SingleQuoteAndBacktickStay", "'`${x}`", R"("'`${x}`")"},
    {"ControlCharacters", std::string_view("\n\r\t\x01\0", 5), R"("\n\r\t\u0001\u0000")"},
    {"NonAsciiStays", "h\xC3\xA9llo \xE2\x80\xA8", "\"h\xC3\xA9llo \xE2\x80\xA8\""},
    {"IllFormedBecomesReplacement",
     "a\xFF"
     "b\xC3",
     "\"a\xEF\xBF\xBD"
     "b\xEF\xBF\xBD\""},
    {"ScriptEndTagIsText", "</script>", R"("</script>")"},
};

class JsStringLiteral : public testing::TestWithParam<LiteralCase> {};

TEST_P(JsStringLiteral, EscapesWhatWouldChangeTheScript) {
  EXPECT_EQ(base::js_string_literal(GetParam().text), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(Base, JsStringLiteral, testing::ValuesIn(kLiteralCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
