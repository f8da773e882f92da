/*
 * Checks two ways of putting data into script text. js_string_literal turns text into a
 * double-quoted literal, and append_json_as_js copies JSON while rewriting member names that spell
 * __proto__ as computed keys. Each table row is a test of its own that compares the exact output.
 */
#include "base/js_string.h"

#include <gtest/gtest.h>

namespace {

struct LiteralCase {
  const char* name;
  std::string_view text;
  std::string_view literal;
};

// ControlCharacters passes its length, 5, because a string_view made from a plain literal would
// end at the NUL. The ill-formed row splits its literals since b is a hex digit and would
// otherwise be read as part of \xFF.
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

struct JsonCase {
  const char* name;
  std::string_view json;
  std::string_view script;
};

const JsonCase kJsonCases[] = {
    {"WithoutTheNameUnchanged", R"({"a":[1,{"b":"__proto"}],"proto":2})",
     R"({"a":[1,{"b":"__proto"}],"proto":2})"},
    {"TheNameAsAMember", R"({"__proto__":{"a":1}})", R"({["__proto__"]:{"a":1}})"},
    {"TwiceAndNested", R"({"__proto__":1,"b":{"__proto__":[2]},"__proto__":3})",
     R"({["__proto__"]:1,"b":{["__proto__"]:[2]},["__proto__"]:3})"},
    {"SpacesBeforeTheColon", "{ \"__proto__\" \n\t: 1 }", "{ [\"__proto__\"] \n\t: 1 }"},
    {"EscapedLetters", R"({"\u005f_proto\u005F_":1,"_\u005fpr\u006fto__":2})",
     R"({["\u005f_proto\u005F_"]:1,["_\u005fpr\u006fto__"]:2})"},
    {"AsAValueOrInAListUnchanged", R"({"a":"__proto__","b":["__proto__"],"c":"x\"__proto__\":"})",
     R"({"a":"__proto__","b":["__proto__"],"c":"x\"__proto__\":"})"},
    {"OtherEscapedNamesUnchanged", R"({"\u0061":1,"__proto__\u0000":2,"\\__proto__":3,"__pro\to__":4})",
     R"({"\u0061":1,"__proto__\u0000":2,"\\__proto__":3,"__pro\to__":4})"},
    {"NameWithANonAsciiEscapeUnchanged", R"({"__proto_\u015f":1})", R"({"__proto_\u015f":1})"},
    {"UnendedStringLeftAsItIs", R"({"__proto__)", R"({"__proto__)"},
    {"ATopLevelString", R"("__proto__")", R"("__proto__")"},
};

class JsonAsJs : public testing::TestWithParam<JsonCase> {};

TEST_P(JsonAsJs, MembersNamedProtoStayMembers) {
  // Starts with text in place to show that the function appends and leaves what is already there.
  std::string script = "f(";
  base::append_json_as_js(script, GetParam().json);
  EXPECT_EQ(script, "f(" + std::string(GetParam().script));
}

INSTANTIATE_TEST_SUITE_P(Base, JsonAsJs, testing::ValuesIn(kJsonCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
