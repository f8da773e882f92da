// The pure readers the transports use: identifiers from URLs, header numbers, UTF-8 repair,
// the JSON readers, and the page scripts built from their files.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "bridge/arguments.h"
#include "bridge/call.h"
#include "bridge/page_scripts.h"
#include "bridge/scheme_request.h"
#include "bridge/script_message.h"

namespace bridge {
namespace {

// A URL and the identifier it must decode to. Both texts are std::string, not C strings, so that a
// row can carry a NUL byte: a C string would end at it.
struct IdentifierCase {
  const char* name;
  std::string url;
  std::string identifier;
};

// The rows fix an order of steps: the query or fragment is cut off, one leading slash goes,
// percent escapes are decoded, and the bytes are then repaired to UTF-8. Repair puts one U+FFFD
// for a cut-short but so far valid sequence (%E2%82 gives one) and one for each byte that can't
// belong to a sequence (%ED%A0%80, a surrogate, gives three). In %C3%28 the C3 is replaced and the
// 28 stays as "(". An escape without two hex digits is left as written.
const IdentifierCase kIdentifiers[] = {
    {"Plain", "ipc://localhost/plugin:window|title", "plugin:window|title"},
    {"Encoded", "ipc://localhost/plugin%3Awindow%7Ctitle", "plugin:window|title"},
    {"LowerCaseHex", "ipc://localhost/a%2fb", "a/b"},
    {"BrokenEscapeKept", "ipc://localhost/100%", "100%"},
    {"BrokenEscapeKeptMidway", "ipc://localhost/a%zzb%4", "a%zzb%4"},
    {"QueryDropped", "ipc://localhost/cmd?x=1", "cmd"},
    {"FragmentDropped", "ipc://localhost/cmd#x", "cmd"},
    {"NoPath", "ipc://localhost", ""},
    {"RootOnly", "ipc://localhost/", ""},
    {"OnlyOneSlashRemoved", "ipc://localhost//x", "/x"},
    {"InvalidUtf8Replaced", "ipc://localhost/%C3%28", "\xEF\xBF\xBD("},
    {"TruncatedSequenceReplaced", "ipc://localhost/%E2%82", "\xEF\xBF\xBD"},
    {"SurrogateReplaced", "ipc://localhost/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"ValidUtf8Kept", "ipc://localhost/%E2%82%AC", "\xE2\x82\xAC"},
    {"NulByteKept", "ipc://localhost/a%00b", std::string("a\0b", 3)},
    {"Garbage", "::::", ":::"},
};

class IdentifierFromUrl : public ::testing::TestWithParam<IdentifierCase> {};
// Compares whole std::strings, so bytes after an embedded NUL count too.
TEST_P(IdentifierFromUrl, Decodes) {
  EXPECT_EQ(identifier_from_url(GetParam().url), GetParam().identifier);
}
// The row's name becomes part of the test's name, so within a table it must be unique and made of
// letters, digits and underscores, or GoogleTest refuses it. The same holds for the other tables
// here.
INSTANTIATE_TEST_SUITE_P(Bridge, IdentifierFromUrl, ::testing::ValuesIn(kIdentifiers),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts where a fast JSON reader is apt to part from the general one: each must read to the
// same document, written out alike, or fail with the same error text, at the depth limit
// given, through both parse_json and check_json.
struct JsonCase {
  const char* name;
  // A std::string, so that the NUL rows keep their length: std::string("[1]\0", 4) is four bytes,
  // the last one NUL.
  std::string text;
  // The default has no effect on rows that state valid, because rows are filled by position and
  // valid comes after the depth.
  std::size_t depth = kMaxJsonDepth;
  bool valid;
};

// Gives levels arrays, one in the other: nested(3, "1") is [[[1]]] and nested(3, "") is [[[]]]. An
// empty innermost array counts as a level like any other.
std::string nested(std::size_t levels, std::string inside) {
  return std::string(levels, '[') + inside + std::string(levels, ']');
}

// A row says only whether the text is valid; the document or error comes from the general reader
// at run time. Number rows sit at the edges: 18446744073709551615 is 2^64-1 and the next integer
// no longer fits 64 bits, yet is still valid. A float above the largest double is refused, while
// one too small for a double is accepted. Four nested objects or arrays exceed a limit of 3.
// "[[[[" is both unfinished and too deep, so the readers must also agree on which error comes
// first.
const JsonCase kJsonTexts[] = {
    {"Object", R"({"b":[1,-2,3.5,"x",true,null],"a":{}})", kMaxJsonDepth, true},
    {"RepeatedNameLastCounts", R"({"a":1,"a":2})", kMaxJsonDepth, true},
    {"NegativeZeroInteger", "-0", kMaxJsonDepth, true},
    {"NegativeZeroFloat", "-0.0", kMaxJsonDepth, true},
    {"LargestUnsigned", "18446744073709551615", kMaxJsonDepth, true},
    {"IntegerPast64Bits", "18446744073709551616", kMaxJsonDepth, true},
    {"NegativePast64Bits", "-9223372036854775809", kMaxJsonDepth, true},
    {"FloatOverflow", "1.7976931348623159e308", kMaxJsonDepth, false},
    {"FloatUnderflow", "-1e-400", kMaxJsonDepth, true},
    {"ByteOrderMark", "\xEF\xBB\xBF[1]", kMaxJsonDepth, true},
    {"EscapedNul", R"("a\u0000b")", kMaxJsonDepth, true},
    {"SurrogatePair", R"("\ud83d\ude00")", kMaxJsonDepth, true},
    {"LoneHighSurrogate", R"("\ud800")", kMaxJsonDepth, false},
    {"LoneLowSurrogate", R"("\udc00")", kMaxJsonDepth, false},
    {"IllFormedUtf8", "\"\xED\xA0\x80\"", kMaxJsonDepth, false},
    {"RawControlCharacter", "\"a\tb\"", kMaxJsonDepth, false},
    {"RawNul", std::string("[1]\0", 4), kMaxJsonDepth, false},
    {"RawNulInString", std::string("\"a\0\"", 4), kMaxJsonDepth, false},
    {"TrailingComma", "[1,]", kMaxJsonDepth, false},
    {"TrailingText", "{} x", kMaxJsonDepth, false},
    {"FormFeedBlank", "\f1", kMaxJsonDepth, false},
    {"Empty", "", kMaxJsonDepth, false},
    {"AtTheLimit", nested(3, "1"), 3, true},
    {"EmptyAtTheLimit", nested(3, ""), 3, true},
    {"PastTheLimit", nested(4, "1"), 3, false},
    {"EmptyPastTheLimit", nested(4, ""), 3, false},
    {"ObjectsPastTheLimit", R"({"a":{"b":{"c":{}}}})", 3, false},
    {"MalformedAndTooDeep", "[[[[", 3, false},
    {"MessageLimit", nested(kMaxJsonDepth, "0"), kMaxJsonDepth, true},
    {"MessageLimitPassed", nested(kMaxJsonDepth + 1, ""), kMaxJsonDepth, false},
};

class JsonReaders : public ::testing::TestWithParam<JsonCase> {};
TEST_P(JsonReaders, FastReaderReadsAsTheGeneralOne) {
  const JsonCase& c = GetParam();
  // The reference for the two others. It gets the same depth, or the limit rows would compare
  // different questions.
  auto general = parse_json_in_general(c.text, c.depth);
  auto fast = parse_json(c.text, c.depth);
  auto checked = check_json(c.text, c.depth);
  // Tests the table against the reference first, so a wrong row shows up here and not as a fault
  // of the fast reader. The assertion also guards the calls of value() and error() below, which
  // fit only one outcome.
  ASSERT_EQ(general.has_value(), c.valid)
      << (general.has_value() ? general.value().dump() : general.error());
  ASSERT_EQ(fast.has_value(), c.valid);
  ASSERT_EQ(checked.has_value(), c.valid);
  if (c.valid) {
    EXPECT_EQ(fast.value(), general.value());
    // Equality of documents is not enough: nlohmann::json holds -0.0 equal to 0.0 and the integer
    // 1 equal to the float 1.0. Their written texts differ, so this line catches a sign or number
    // kind that was lost.
    EXPECT_EQ(to_json_text(fast.value()), to_json_text(general.value()));
  } else {
    EXPECT_EQ(fast.error(), general.error());
    // check_json is compared by its verdict and error text; for a valid text there is no further
    // check on its result.
    EXPECT_EQ(checked.error(), general.error());
  }
}
INSTANTIATE_TEST_SUITE_P(Bridge, JsonReaders, ::testing::ValuesIn(kJsonTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// Values the writers must agree on, written as the general writer writes them: every escape
// and ill-formed byte sequence in strings and in names, and each kind of number.
struct WriterCase {
  const char* name;
  nlohmann::json value;
  // The exact bytes that both writers must produce, not merely an equivalent JSON text.
  std::string text;
};

const WriterCase kWriterCases[] = {
    {"Escapes", std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f", 11),
     "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
    {"Nul", std::string("a\0b", 3), R"("a\u0000b")"},
    {"Utf8KeptAsItIs", "\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80",
     "\"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\""},
    {"LoneContinuationReplaced",
     "a\x80"
     "b",
     "\"a\xEF\xBF\xBD"
     "b\""},
    {"SurrogateReplaced", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    {"TruncatedAtTheEndReplaced", "ok\xE2\x80", "\"ok\xEF\xBF\xBD\""},
    {"IllFormedName", nlohmann::json::object({{"\xFF\"", 1}}), "{\"\xEF\xBF\xBD\\\"\":1}"},
    {"Numbers",
     nlohmann::json::array({0, -1, std::int64_t{-9223372036854775807 - 1},
                            std::uint64_t{18446744073709551615u}, 1.0, -0.0, 0.25, 1e300, 5e-324,
                            0.1 + 0.2}),
     "[0,-1,-9223372036854775808,18446744073709551615,1.0,-0.0,0.25,1e+300,5e-324,"
     "0.30000000000000004]"},
    {"NoNumberForWhatJsonCannotHold",
     nlohmann::json::array({std::numeric_limits<double>::infinity(), std::nan("")}), "[null,null]"},
    {"Nested", nlohmann::json::parse(R"({"b":[{},[],"",false,null],"a":{"c":[true]}})"),
     R"({"a":{"c":[true]},"b":[{},[],"",false,null]})"},
    {"Binary", nlohmann::json::binary({1, 2}), R"({"bytes":[1,2],"subtype":null})"},
};

class JsonWriters : public ::testing::TestWithParam<WriterCase> {};
TEST_P(JsonWriters, FastWriterWritesAsTheGeneralOne) {
  const WriterCase& c = GetParam();
  // The general writer is checked against the table as well, so that the two can't agree on the
  // same wrong text.
  EXPECT_EQ(to_json_text_in_general(c.value), c.text);
  EXPECT_EQ(to_json_text(c.value), c.text);
  // Puts the value one level down, as the member of an object, where a writer may take another
  // path than for a top-level value. The general writer, already checked above, supplies the
  // expected text.
  const nlohmann::json inside = {{"k", c.value}};
  EXPECT_EQ(to_json_text(inside), to_json_text_in_general(inside));
}
INSTANTIATE_TEST_SUITE_P(Bridge, JsonWriters, ::testing::ValuesIn(kWriterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A text the page sent becomes a document only where a command asks for one.
TEST(JsonPayload, TextBecomesTheDocumentItHolds) {
  // The blanks around the object belong to the text but must not change the document read from it.
  auto read = payload_document(JsonText{R"( {"a":[1,2]} )"});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(std::get<nlohmann::json>(read.value()), nlohmann::json::parse(R"({"a":[1,2]})"));
  // Bytes are not JSON and must come through as the same bytes, even though the command asked for
  // a document.
  auto bytes = payload_document(Bytes{1, 2});
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::get<Bytes>(bytes.value()), (Bytes{1, 2}));
}

// A command's arguments read from the page's text: only the members the table names are read,
// a Text one is kept as the page wrote it, and everything else is what the same table reads
// from the whole document (the errors too).
struct TextArgumentsCase {
  const char* name;
  std::string text;
  std::string outcome;  // "name|count|payload", "-" for nothing; or the error
};

// One argument of each kind that matters here: a required string, an optional number, and an
// optional value kept as raw text. The order counts for the errors: a text with no members at all
// is reported for name, the required one.
const std::vector<Arg> kTextArgs = {
    {"name", ArgType::String},
    {"count", ArgType::Unsigned32, Presence::Optional},
    {"payload", ArgType::Text, Presence::Optional},
};

const TextArgumentsCase kTextArguments[] = {
    {"AllThere", R"({"name":"a","count":3,"payload":{"z":[1,2.5],"a":null}})",
     R"(a|3|{"z":[1,2.5],"a":null})"},
    {"OthersUnread", R"({"x":[{"deep":[1]}],"name":"a","y":"\u0000"})", "a|-|-"},
    {"OptionalAbsentOrNull", R"({"name":"a","count":null,"payload":null})", "a|-|-"},
    {"LastOfARepeatedName", R"({"name":"x","payload":1,"name":"y","payload":[2]})", "y|-|[2]"},
    {"EscapedNames", R"({"n\u0061me":"a","p\u0061yload":"\u00e9\n"})", "a|-|\"\\u00e9\\n\""},
    {"ScalarPayload", R"({"name":"a","payload":-0.5e1})", "a|-|-0.5e1"},
    {"Blanks", "\n { \"name\" : \"a\" ,\t\"payload\" : [ 1 , 2 ] , \"count\" : 2 } ", "a|2|[ 1 , 2 ]"},
    {"BlanksAfterAScalar", R"({"name":"a","payload":true , "count":null })", "a|-|true"},
    {"IntegerPast64BitsAsIs", R"({"name":"a","payload":123456789012345678901234567890})",
     "a|-|123456789012345678901234567890"},
    {"ByteOrderMark", "\xEF\xBB\xBF{\"name\":\"a\",\"payload\":[1]}", "a|-|[1]"},
    {"IntegerPast64BitsElsewhere", R"({"name":"a","big":123456789012345678901234567890,"payload":[1]})",
     "a|-|[1]"},
    {"NotAnObject", "[1,2]",
     "invalid args `name` for command `cmd`: command cmd missing required key name"},
    {"AScalar", R"( "name" )",
     "invalid args `name` for command `cmd`: command cmd missing required key name"},
    {"NameMissing", R"({"payload":{}})",
     "invalid args `name` for command `cmd`: command cmd missing required key name"},
    {"WrongType", R"({"name":1,"payload":{}})",
     "invalid args `name` for command `cmd`: [json.exception.type_error.302] type must be string, but is number"},
    {"FloatForAnInteger", R"({"name":"a","count":1.0})",
     "invalid args `count` for command `cmd`: invalid value: 1.0, expected an integer in range"},
};

// Folds a result into one string so that a row can state it in one literal. find() gives a null
// pointer for an absent optional argument; name is fetched with get() because a successful read
// can't lack it. The "-" for an absent payload can't be mistaken for a payload, as a lone minus is
// not JSON.
std::string outcome_of(const base::Result<Arguments, ArgumentError>& read) {
  if (!read.has_value()) return read.error().message;
  const auto* count = read.value().find<std::uint32_t>("count");
  const auto* payload = read.value().find<JsonText>("payload");
  return read.value().get<std::string>("name") + "|" + (count ? std::to_string(*count) : "-") + "|" +
         (payload ? payload->text : "-");
}

class TextArguments : public ::testing::TestWithParam<TextArgumentsCase> {};

TEST_P(TextArguments, ReadAsTheWholeDocumentReadsThem) {
  const TextArgumentsCase& c = GetParam();
  // Takes the path under test, straight from the page's text with no document built by the caller.
  const auto from_text = decode_arguments("cmd", kTextArgs, JsonText{c.text});
  EXPECT_EQ(outcome_of(from_text), c.outcome);
  // Takes the other path for comparison: the same text is parsed in full and the same table reads
  // from the document.
  auto document = parse_json(c.text);
  ASSERT_TRUE(document.has_value()) << document.error();
  const auto from_document = decode_arguments("cmd", kTextArgs, Payload(document.value()));
  ASSERT_EQ(from_text.has_value(), from_document.has_value());
  if (!from_text.has_value()) {
    // Compares the whole error, not only the message that outcome_of looks at.
    EXPECT_EQ(from_text.error(), from_document.error());
    // A failed read holds no arguments, so the payload comparison below has nothing to work on.
    return;
  }
  // The document's payload is written out again by the JSON writer: the same value.
  const auto* text_payload = from_text.value().find<JsonText>("payload");
  const auto* document_payload = from_document.value().find<JsonText>("payload");
  // Both must be absent or both present; after this, one null check covers both pointers.
  ASSERT_EQ(text_payload == nullptr, document_payload == nullptr);
  if (text_payload != nullptr) {
    // Parsed values are compared because the spellings may differ: the page's [ 1 , 2 ] comes back
    // from the writer as [1,2].
    EXPECT_EQ(parse_json(text_payload->text).value(), parse_json(document_payload->text).value());
  }
}
INSTANTIATE_TEST_SUITE_P(Bridge, TextArguments, ::testing::ValuesIn(kTextArguments),
                         [](const auto& info) { return std::string(info.param.name); });

// A command that reads a document gets its body read once, by the transport: the same
// document as read later from the text, and for a text that does not read the same failure.
TEST(SchemeJsonBody, ReadOnceForADocumentAndCheckedOtherwise) {
  // Builds an otherwise valid request, so that the body alone decides between success and failure.
  // The identifier in the URL is percent-encoded, which lets the last check see whether the form
  // was asked for with the decoded one.
  auto request = [](std::string body) {
    platform::SchemeRequest r;
    r.method = "POST";
    r.url = "ipc://localhost/plugin%3Atest%7Ccmd";
    r.headers = {{"Content-Type", "application/json"},
                 {"Origin", "https://app.example"},
                 {"Quorvane-Invoke-Key", "key"},
                 {"Quorvane-Callback", "1"},
                 {"Quorvane-Error", "2"}};
    r.body = std::string(body.begin(), body.end());
    return r;
  };
  std::vector<std::string> asked;
  // Makes a chooser that answers f and notes the identifier it was asked with. The inner lambda
  // copies f, because that parameter is gone by the time the chooser runs, but refers to asked,
  // which outlives it.
  auto form = [&](PayloadForm f) {
    return [&asked, f](std::string_view identifier) {
      asked.emplace_back(identifier);
      return f;
    };
  };
  // One valid body and bodies that try the failure paths: a trailing comma, a NUL with text after
  // the document, and 600 nested arrays. The expected outcome is not written here; the loop takes
  // it from the general reader.
  const std::vector<std::string> texts = {R"({"a":[1,2.5,"x"],"a":{}})", "[1,]", std::string("{}\0x", 4),
                                          nested(600, "")};
  for (const std::string& text : texts) {
    auto general = parse_json_in_general(text);
    // Without a chooser, the body is expected to be checked and kept as text, just as with
    // PayloadForm::Text.
    auto checked = parse_scheme_request(request(text));
    auto as_text = parse_scheme_request(request(text), form(PayloadForm::Text));
    auto as_document = parse_scheme_request(request(text), form(PayloadForm::Document));
    // Prints at most 40 characters, as the nested body alone is 1200 long.
    ASSERT_EQ(checked.has_value(), general.has_value()) << text.substr(0, 40);
    ASSERT_EQ(as_text.has_value(), general.has_value());
    ASSERT_EQ(as_document.has_value(), general.has_value());
    if (!general.has_value()) {
      // A body that does not read must answer with status 500 and the reader's own error text,
      // whichever form was asked for.
      EXPECT_EQ(checked.error(), (SchemeFailure{500, general.error()}));
      EXPECT_EQ(as_text.error(), checked.error());
      EXPECT_EQ(as_document.error(), checked.error());
      continue;
    }
    // The text must be the body byte for byte; checking it must not rewrite it.
    EXPECT_EQ(std::get<JsonText>(checked.value().payload).text, text);
    EXPECT_EQ(std::get<JsonText>(as_text.value().payload).text, text);
    EXPECT_EQ(std::get<nlohmann::json>(as_document.value().payload), general.value());
  }
  // Eight is four bodies times the two calls that pass a chooser. So the chooser is asked once per
  // request, also for a body that turns out malformed.
  EXPECT_EQ(asked, std::vector<std::string>(8, "plugin:test|cmd"))
      << "asked with the decoded identifier";
}

// The same on the message handler, for a message as the page's transport writes it.
TEST(MessageJsonPayload, ReadOnceForADocumentAndCheckedOtherwise) {
  // Pastes the payload unparsed into the page's envelope as its last member. A malformed payload
  // therefore makes the whole message malformed, and the envelope adds one level of nesting to it.
  auto message = [](const std::string& payload) {
    return platform::ScriptMessage{
        "main", "https://app.example/",
        R"({"__QUORVANE_INVOKE_KEY__":"key","cmd":"plugin:test|cmd","callback":1,"error":2,)"
        R"("options":{"headers":{},"customProtocolIpcBlocked":false},"payload":)" +
            payload + "}",
        std::nullopt};
  };
  auto document = [](std::string_view) { return PayloadForm::Document; };
  const std::vector<std::string> payloads = {R"({"a":[1,2.5,"x"],"a":{}})", "[1,]", nested(600, "")};
  for (const std::string& payload : payloads) {
    // Supplies both the expected outcome and, on success, the payload as a document.
    auto general = parse_script_message_in_general(message(payload));
    auto as_text = parse_script_message(message(payload));
    auto as_document = parse_script_message(message(payload), document);
    ASSERT_EQ(as_text.has_value(), general.has_value()) << payload.substr(0, 40);
    ASSERT_EQ(as_document.has_value(), general.has_value());
    if (!general.has_value()) {
      // Compares the complete failure for the message, so the faster path may not report a broken
      // payload in its own way.
      EXPECT_EQ(as_text.error(), general.error());
      EXPECT_EQ(as_document.error(), general.error());
      continue;
    }
    // The payload must be cut out of the message exactly, without the comma, brace or blanks of
    // the envelope.
    EXPECT_EQ(std::get<JsonText>(as_text.value().payload).text, payload);
    EXPECT_EQ(std::get<nlohmann::json>(as_document.value().payload),
              std::get<nlohmann::json>(general.value().payload));
  }
}

TEST(HeaderNumbers, OnlyPlainDecimal32Bit) {
  EXPECT_EQ(parse_u32("0"), 0u);
  // 2^32-1, the largest value that fits; 4294967296 in the list below is the first that doesn't.
  EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
  // Leading zeros are allowed and don't mean octal, which would give 10.
  EXPECT_EQ(parse_u32("00012"), 12u);
  // Signs, blanks, hex and exponents are refused, not read up to the first odd character. The last
  // text exceeds even 64 bits, so a reader that adds up digits must notice the overflow and not
  // wrap round to a valid number.
  for (const char* bad :
       {"", "4294967296", "+1", "-0", " 1", "1 ", "0x10", "1e3", "99999999999999999999"})
    EXPECT_EQ(parse_u32(bad), std::nullopt) << bad;
}

TEST(HeaderValues, VisibleAsciiOrTab) {
  EXPECT_TRUE(is_visible_ascii("abc ~\t"));
  // An empty value holds no forbidden character, so it passes.
  EXPECT_TRUE(is_visible_ascii(""));
  EXPECT_FALSE(is_visible_ascii("a\nb"));
  // 0x7F comes right after "~" (0x7E), the last visible character, so this pins the upper end of
  // the range.
  EXPECT_FALSE(is_visible_ascii("\x7F"));
  EXPECT_FALSE(is_visible_ascii("caf\xC3\xA9"));
}

TEST(PageScripts, FillEveryPlaceholderAndKeepTheKeyInTheTransport) {
  // The key holds a quote and a backslash, which would end or alter a JavaScript string if they
  // were inserted without escaping.
  page::ScriptValues values{"K3y\"with\\quote", "localhost", "main", "main"};
  auto scripts = page::bridge_scripts(values).value();
  // Must stop the test on failure, as the lines below index up to scripts[3].
  ASSERT_EQ(scripts.size(), 4u);
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(scripts[i].source.find("@@"), std::string::npos) << "script " << i;
    EXPECT_EQ(scripts[i].scope, platform::FrameScope::MainFrameOnly);
    // Only the transport holds the key, escaped inside its string.
    EXPECT_EQ(scripts[i].source.find("K3y\\\"with\\\\quote") != std::string::npos, i == 1)
        << "script " << i;
  }
  EXPECT_NE(scripts[1].source.find("\"plugin:__QUORVANE_CHANNEL__|fetch\""), std::string::npos);
  EXPECT_NE(scripts[1].source.find("\"ipc://localhost/\""), std::string::npos);
  EXPECT_NE(scripts[2].source.find("label: \"main\""), std::string::npos);
  // The fourth script holds pattern, ipc, core and event delivery in that order.
  const std::string& core = scripts[3].source;
  auto pattern = core.find("'brownfield'");
  auto ipc = core.find("'ipc'");
  auto invoke = core.find("'invoke'");
  auto deliver = core.find("__internal_unstable_listeners_function_id__");
  // Checking this one position against npos is enough. npos is the largest size_t, so a text that
  // was not found would fail one of the comparisons below.
  ASSERT_NE(deliver, std::string::npos);
  EXPECT_LT(pattern, ipc);
  EXPECT_LT(ipc, invoke);
  EXPECT_LT(invoke, deliver);
}

// The key here looks like a known placeholder. It must arrive unchanged, which means inserted
// values are not scanned again; a second pass over the filled text would put another value in the
// key's place.
TEST(PageScripts, ValuesAreNotReadAsPlaceholders) {
  page::ScriptValues values{"@@LOOPBACK_HOST@@", "localhost", "main", "main"};
  auto transport = page::bridge_scripts(values).value()[1].source;
  EXPECT_NE(transport.find("const INVOKE_KEY = \"@@LOOPBACK_HOST@@\""), std::string::npos);
}

struct FillCase {
  const char* name;
  std::string text;
  std::string expected;  // the filled text, or the error
  // Tells which of the two the expected text is, so that an error text can't pass as a filled
  // script.
  bool ok;
};

// A placeholder is an upper-case name with "@@" directly on both sides. Such a name that is not
// known is an error, so a misspelling can't reach the page unnoticed; anything else with "@@" in
// it, in lower case, empty or unclosed, is plain text and stays.
const FillCase kFills[] = {
    {"NameFilled", "x = \"@@BRIDGE_OBJECT@@\";", "x = \"__QUORVANE_INTERNALS__\";", true},
    {"UnknownPlaceholderIsRefused", "x = \"@@BRIDGE_OBJEKT@@\";",
     "unknown placeholder @@BRIDGE_OBJEKT@@", false},
    // A script without run values cannot receive the invoke key by mistake.
    {"RunValueIsUnknownToNameOnlyScripts", "k = \"@@INVOKE_KEY@@\";",
     "unknown placeholder @@INVOKE_KEY@@", false},
    {"LowerCaseIsNoPlaceholder", "a @@x@@ b", "a @@x@@ b", true},
    {"LoneMarksAreText", "a @@ b @@@@ c", "a @@ b @@@@ c", true},
    {"UnclosedIsText", "a @@BRIDGE_OBJECT b", "a @@BRIDGE_OBJECT b", true},
};

class FillNames : public ::testing::TestWithParam<FillCase> {};
TEST_P(FillNames, FillsKnownNamesAndRefusesUnknownPlaceholders) {
  auto filled = page::fill_names(GetParam().text);
  ASSERT_EQ(filled.has_value(), GetParam().ok);
  EXPECT_EQ(filled.has_value() ? filled.value() : filled.error(), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Bridge, FillNames, ::testing::ValuesIn(kFills),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageScripts, EveryEmbeddedScriptFills) {
  // The message is evaluated only when the check fails, so error() is not called on a success.
  auto checked = page::check_embedded_scripts();
  EXPECT_TRUE(checked.has_value()) << checked.error();
}

// The names belong to bridge/names.h; a page script that spelled one would go on using it
// after the name changed there. "ipc" is also the page's own `ipc` global and bridge
// member, which are fixed names, not the scheme's or the message handler's.
TEST(PageScripts, NoScriptFileSpellsABridgeName) {
  // Counts the scripts looked at. Without the check at the end, a wrong source folder would let
  // the test pass having read nothing.
  std::size_t files = 0;
  for (const char* folder : {"bridge", "services", "shell"}) {
    const std::filesystem::path root = std::filesystem::path(QUORVANE_SOURCE_DIR) / folder;
    // A folder that doesn't exist is passed over, because recursive_directory_iterator would throw
    // on it.
    if (!std::filesystem::exists(root)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.path().extension() != ".js") continue;
      ++files;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      for (const auto& [placeholder, name] : page::names()) {
        if (name == "ipc") continue;
        // A plain substring search: a name inside a comment or a longer word of the script counts
        // as spelled too.
        EXPECT_EQ(text.str().find(name), std::string::npos)
            << entry.path() << " spells " << name << "; write " << placeholder << " instead";
      }
    }
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace bridge
