// The custom-scheme transport end to end on the headless backend: one table of requests and
// the response each must get, from the method check to the reply.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "bridge/names.h"
#include "tests/bridge/native/harness.h"

namespace bridge::testing {
namespace {

using Mutate = std::function<void(platform::SchemeRequest&)>;

// Replaces the value of the first header with this name, or appends one when there is none.
// Replacing matters for the rows that spoil a header the harness has set already: a second entry
// would leave the good value in the request. Names are compared byte for byte, so the spelling
// must be the harness's.
void set_header(platform::SchemeRequest& r, std::string_view name, std::string value) {
  for (auto& h : r.headers)
    if (h.name == name) {
      // The value is moved out here, so the search must end: a further match would receive a
      // moved-from string.
      h.value = std::move(value);
      return;
    }
  r.headers.push_back({std::string(name), std::move(value)});
}
// Erases every entry with this name, so no leftover can satisfy the check a row wants to fail. A
// name that matches nothing changes nothing and is not reported.
void remove_header(platform::SchemeRequest& r, std::string_view name) {
  std::erase_if(r.headers, [&](const platform::Header& h) { return h.name == name; });
}

// One request and all that is checked of its answer. The harness builds a request from identifier,
// body and content type, and mutate then changes it, so a row states only how it departs from the
// harness's request.
struct SchemeCase {
  const char* name;
  // May hold percent escapes: %3A is the colon and %7C the bar, so plugin%3Atest%7Cecho names the
  // same command as plugin:test|echo. A query, a fragment and a third piece after another bar are
  // dropped. %FF is not valid UTF-8 and comes back as the replacement character, bytes EF BF BD.
  std::string identifier;
  // May hold NUL bytes, for which a row gives std::string an explicit length, as a bare literal
  // would end at the first one. The object {"a":1} takes 7 characters, so the NUL after it is at
  // offset 7 and the length is 7 + 1 + 7 = 15.
  std::string body;
  // Empty text means a request without the header, whose body is taken as raw bytes. A header that
  // is there but empty is another case and is refused, so ContentTypeEmpty sets it through mutate.
  std::string content_type;
  // Runs on the finished request; nullptr leaves it as built. The callback rows use it for values
  // that must be refused as a whole: "12a" is not read as 12, the space in " 2" is not skipped,
  // and 4294967296 is 2^32, one more than 32 bits hold.
  Mutate mutate;
  // The HTTP status, which tells whether the request reached dispatch and not whether the command
  // succeeded: a rejected call is a 200 as well.
  int status;
  // A JSON string includes its own quotes. The first forwarding row must come back byte for byte,
  // with its outer spaces, b before a and 1e0 as written, so a reply made by parsing the text and
  // writing it again would fail.
  std::string expected_body;    // exact, or a prefix when `prefix` is set
  std::string response_status;  // the response-status header, "<absent>" when none
  // Follows the reply, not the request: JSON sent with a charset parameter comes back as plain
  // application/json, and a body of bytes as application/octet-stream.
  std::string expected_type;
  // For texts that go on with the JSON library's own details about the position, of which only the
  // start is pinned.
  bool prefix = false;
};

const std::string kJson = "application/json";
const std::string kPlain = "text/plain";
// Compared with what header_value returns for a header that is not there, so the two must agree on
// this text.
const std::string kAbsent = "<absent>";
// Ends in two bytes outside ASCII. In the invoke key and the origin they cause a refusal; in the
// content type they only make it unreadable, and the body then counts as raw bytes.
const std::string kNonAscii = "caf\xC3\xA9";

// A request the transport turns down gets 405 or 500, plain text and no response-status header.
// One that reaches dispatch gets 200, and that header tells ok from error. The preflight gets 200
// with an empty body and neither header. InvokeKeyCheckedBeforeContentType spoils two things at
// once to pin the order: the missing key is reported, not the unsupported type.
const SchemeCase kCases[] = {
    // Before dispatch: status and text.
    {"GetIsRefused", "plugin:test|echo", "{}", kJson, [](auto& r) { r.method = "GET"; }, 405,
     "only POST and OPTIONS are allowed", kAbsent, kPlain},
    {"PutIsRefused", "plugin:test|echo", "{}", kJson, [](auto& r) { r.method = "PUT"; }, 405,
     "only POST and OPTIONS are allowed", kAbsent, kPlain},
    {"OptionsIsThePreflight", "plugin:test|echo", "{}", kJson, [](auto& r) { r.method = "OPTIONS"; },
     200, "", kAbsent, kAbsent},
    {"UnknownWebview", "plugin:test|echo", "{}", kJson, [](auto& r) { r.webview_label = "other"; }, 500,
     "failed to acquire webview reference", kAbsent, kPlain},
    {"ContentTypeNotAMediaType", "plugin:test|echo", "{}", "json", nullptr, 500, "unknown content type",
     kAbsent, kPlain},
    {"ContentTypeEmpty", "plugin:test|echo", "{}", "",
     [](auto& r) { set_header(r, "Content-Type", ""); }, 500, "unknown content type", kAbsent, kPlain},
    {"InvokeKeyMissing", "plugin:test|echo", "{}", kJson,
     [](auto& r) { remove_header(r, names::kInvokeKeyHeader); }, 500,
     "missing Quorvane-Invoke-Key header", kAbsent, kPlain},
    {"InvokeKeyNotAscii", "plugin:test|echo", "{}", kJson,
     [](auto& r) { set_header(r, names::kInvokeKeyHeader, kNonAscii); }, 500,
     "Quorvane-Invoke-Key header value must be a string", kAbsent, kPlain},
    {"OriginMissing", "plugin:test|echo", "{}", kJson, [](auto& r) { remove_header(r, "Origin"); }, 500,
     "missing Origin header", kAbsent, kPlain},
    {"OriginNotAscii", "plugin:test|echo", "{}", kJson,
     [](auto& r) { set_header(r, "Origin", "https://" + kNonAscii); }, 500,
     "Origin header value must be a string", kAbsent, kPlain},
    {"OriginNotAUrl", "plugin:test|echo", "{}", kJson,
     [](auto& r) { set_header(r, "Origin", "not a url"); }, 500, "Origin header is not a valid URL",
     kAbsent, kPlain},
    {"OriginNull", "plugin:test|echo", "{}", kJson, [](auto& r) { set_header(r, "Origin", "null"); },
     500, "Origin header is not a valid URL", kAbsent, kPlain},
    {"CallbackMissing", "plugin:test|echo", "{}", kJson,
     [](auto& r) { remove_header(r, names::kCallbackHeader); }, 500, "missing Quorvane-Callback header",
     kAbsent, kPlain},
    {"CallbackNotAscii", "plugin:test|echo", "{}", kJson,
     [](auto& r) { set_header(r, names::kCallbackHeader, "1\x7F"); }, 500,
     "Quorvane-Callback header value must be a string", kAbsent, kPlain},
    {"CallbackNotNumeric", "plugin:test|echo", "{}", kJson,
     [](auto& r) { set_header(r, names::kCallbackHeader, "12a"); }, 500,
     "Quorvane-Callback header value must be a numeric string", kAbsent, kPlain},
    {"CallbackNegative", "plugin:test|echo", "{}", kJson,
     [](auto& r) { set_header(r, names::kCallbackHeader, "-1"); }, 500,
     "Quorvane-Callback header value must be a numeric string", kAbsent, kPlain},
    {"CallbackBeyond32Bits", "plugin:test|echo", "{}", kJson,
     [](auto& r) { set_header(r, names::kCallbackHeader, "4294967296"); }, 500,
     "Quorvane-Callback header value must be a numeric string", kAbsent, kPlain},
    {"CallbackEmpty", "plugin:test|echo", "{}", kJson,
     [](auto& r) { set_header(r, names::kCallbackHeader, ""); }, 500,
     "Quorvane-Callback header value must be a numeric string", kAbsent, kPlain},
    {"ErrorCallbackMissing", "plugin:test|echo", "{}", kJson,
     [](auto& r) { remove_header(r, names::kErrorHeader); }, 500, "missing Quorvane-Error header",
     kAbsent, kPlain},
    {"ErrorCallbackNotNumeric", "plugin:test|echo", "{}", kJson,
     [](auto& r) { set_header(r, names::kErrorHeader, " 2"); }, 500,
     "Quorvane-Error header value must be a numeric string", kAbsent, kPlain},
    {"JsonThatDoesNotParse", "plugin:test|echo", "{\"a\":", kJson, nullptr, 500,
     "[json.exception.parse_error.101] parse error", kAbsent, kPlain, true},
    {"JsonWithInvalidUtf8", "plugin:test|echo", "\"\xFF\"", kJson, nullptr, 500,
     "[json.exception.parse_error.101]", kAbsent, kPlain, true},
    {"JsonWithGarbageAfterANulByte", "plugin:test|echo", std::string("{\"a\":1}\0garbage", 15), kJson,
     nullptr, 500, "JSON text holds a NUL byte at offset 7", kAbsent, kPlain},
    {"JsonWithANulByteAtTheEnd", "plugin:test|echo", std::string("[1]\0", 4), kJson, nullptr, 500,
     "JSON text holds a NUL byte at offset 3", kAbsent, kPlain},
    {"JsonNestedTooDeep", "plugin:test|echo", std::string(100000, '['), kJson, nullptr, 500,
     "JSON nesting is deeper than 512 levels", kAbsent, kPlain},
    {"TextPlainIsNotImplemented", "plugin:test|echo", "hello", "text/plain", nullptr, 500,
     "content type text/plain is not implemented", kAbsent, kPlain},
    {"FormIsNotImplemented", "plugin:test|echo", "a=b",
     "application/x-www-form-urlencoded; charset=utf-8", nullptr, 500,
     "content type application/x-www-form-urlencoded is not implemented", kAbsent, kPlain},
    {"InvokeKeyCheckedBeforeContentType", "plugin:test|echo", "{}", "text/plain",
     [](auto& r) { remove_header(r, names::kInvokeKeyHeader); }, 500,
     "missing Quorvane-Invoke-Key header", kAbsent, kPlain},

    // Replies.
    {"EmptyJsonBodyIsAnEmptyObject", "plugin:test|echo", "", kJson, nullptr, 200, "{}", "ok", kJson},
    {"JsonWithParameters", "plugin:test|echo", "{\"a\":1}", "Application/JSON; charset=utf-8", nullptr,
     200, "{\"a\":1}", "ok", kJson},
    {"NoContentTypeIsRawBytes", "plugin:test|echo", "\x01\x02\xFF", "", nullptr, 200, "\x01\x02\xFF",
     "ok", "application/octet-stream"},
    {"UnreadableContentTypeIsRawBytes", "plugin:test|echo", "raw", "text/" + kNonAscii, nullptr, 200,
     "raw", "ok", "application/octet-stream"},
    {"PercentEncodedIdentifier", "plugin%3Atest%7Cecho", "[1]", kJson, nullptr, 200, "[1]", "ok", kJson},
    {"QueryAndFragmentAreNotPartOfTheIdentifier", "plugin:test|echo?x=1#y", "2", kJson, nullptr, 200,
     "2", "ok", kJson},
    {"ForwardingCommandGetsTheTextAsSent", "plugin:test|forward", " {\"b\":1e0, \"a\":\"\\u00e9\"} ",
     kJson, nullptr, 200, " {\"b\":1e0, \"a\":\"\\u00e9\"} ", "ok", kJson},
    {"ForwardingCommandGetsTheEmptyObject", "plugin:test|forward", "", kJson, nullptr, 200, "{}", "ok",
     kJson},
    {"ForwardingCommandGetsNoInvalidText", "plugin:test|forward", "[1]]", kJson, nullptr, 500,
     "[json.exception.parse_error.101]", kAbsent, kPlain, true},
    {"TaskRepliesFromWorker", "plugin:test|task", "{\"n\":1}", kJson, nullptr, 200,
     "{\"payload\":{\"n\":1},\"worker\":true}", "ok", kJson},
    {"RequestHeadersReachTheCommand", "plugin:test|headers", "{}", kJson,
     [](auto& r) { set_header(r, "x-test", "seen"); }, 200, "\"seen\"", "ok", kJson},
    {"OnlyTheFirstReplyCounts", "plugin:test|twice", "{}", kJson, nullptr, 200, "\"first\"", "ok",
     kJson},

    // Dispatch errors, as rejected calls.
    {"ModuleNotRegistered", "plugin:nothing|echo", "{}", kJson, nullptr, 200,
     "\"plugin nothing not found\"", "error", kJson},
    {"CommandNotInModule", "plugin:test|nope", "{}", kJson, nullptr, 200, "\"Command nope not found\"",
     "error", kJson},
    {"ModuleWithoutCommand", "plugin:test", "{}", kJson, nullptr, 200, "\"Command  not found\"", "error",
     kJson},
    {"FurtherPiecesAreIgnored", "plugin:test|echo|more", "3", kJson, nullptr, 200, "3", "ok", kJson},
    {"ApplicationCommand", "hello", "{}", kJson, nullptr, 200, "\"Command hello not found\"", "error",
     kJson},
    {"InvalidUtf8InIdentifierIsReplaced", "plugin:test|%FF", "{}", kJson, nullptr, 200,
     "\"Command \xEF\xBF\xBD not found\"", "error", kJson},
    {"MissingRequiredArgument", "plugin:test|args", "{}", kJson, nullptr, 200,
     "\"invalid args `name` for command `args`: command args missing required key name\"", "error",
     kJson},
    {"ArgumentsFromBytesPayload", "plugin:test|args", "xyz", "application/octet-stream", nullptr, 200,
     "\"invalid args `name` for command `args`: command args expected a value for key name but the IPC "
     "call used a bytes payload\"",
     "error", kJson},
    {"ArgumentOfTheWrongType", "plugin:test|args", "{\"name\":5}", kJson, nullptr, 200,
     "\"invalid args `name` for command `args`: [json.exception.type_error.302] type must be string, but "
     "is number\"",
     "error", kJson},
    {"OptionalArgumentOfTheWrongType", "plugin:test|args", "{\"name\":\"a\",\"count\":\"x\"}", kJson,
     nullptr, 200,
     "\"invalid args `count` for command `args`: [json.exception.type_error.302] type must be number, "
     "but is string\"",
     "error", kJson},
    {"OptionalArgumentMayBeAbsent", "plugin:test|args", "{\"name\":\"a\"}", kJson, nullptr, 200,
     "{\"count\":-1,\"name\":\"a\"}", "ok", kJson},
    {"ChannelFetchWithoutHeader", "plugin:__QUORVANE_CHANNEL__|fetch", "", "", nullptr, 200,
     "\"missing channel id header\"", "error", kJson},
    {"ChannelFetchOfUnknownData", "plugin:__QUORVANE_CHANNEL__|fetch", "", "",
     [](auto& r) { set_header(r, names::kChannelIdHeader, "999999"); }, 200, "\"data not found\"",
     "error", kJson},
    {"ResourceThatNoTableHolds", "plugin:resources|close", "{\"rid\":4000000000}", kJson, nullptr, 200,
     "\"The resource id 4000000000 is invalid.\"", "error", kJson},
};

class SchemeTransport : public ::testing::TestWithParam<SchemeCase> {};

// Sends one request a row and makes the same comparisons for refusals and replies, so a row must
// also say which headers are absent.
TEST_P(SchemeTransport, AnswersWithStatusAndBody) {
  const SchemeCase& c = GetParam();
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    auto request = harness.request(c.identifier, c.body, c.content_type);
    // Calling an empty std::function throws, so the rows with nullptr have to be skipped here.
    if (c.mutate) c.mutate(request);
    // Refused requests have a response too, so the assertion below holds for the error rows as
    // well. If it fails it leaves the lambda before value() is read.
    auto response = controller.fetch("ipc", request);
    ASSERT_TRUE(response.has_value()) << response.error().message;
    const auto& r = response.value();
    EXPECT_EQ(r.status, c.status);
    // Only the first expected_body.size() characters count. A shorter body makes substr return
    // what there is, so the comparison fails without throwing, and the whole body is printed.
    if (c.prefix)
      EXPECT_EQ(body_text(r).substr(0, c.expected_body.size()), c.expected_body) << body_text(r);
    else
      EXPECT_EQ(body_text(r), c.expected_body);
    EXPECT_EQ(header_value(r, names::kResponseStatusHeader), c.response_status);
    EXPECT_EQ(header_value(r, "Content-Type"), c.expected_type);
    // Every response lets the remote page read it.
    EXPECT_EQ(header_value(r, "Access-Control-Allow-Origin"), "*");
    // A browser hides this header from a page of another origin unless it is listed here, and the
    // page needs it to tell a result from an error, since both arrive as 200.
    EXPECT_EQ(header_value(r, "Access-Control-Expose-Headers"), names::kResponseStatusHeader);
    // Made a std::string because == on two char pointers compares addresses. The check hangs on
    // the row's name: renaming the row would switch it off without a failure.
    if (std::string(c.name) == "OptionsIsThePreflight") {
      // Without this a browser would not follow the preflight with the real request, which carries
      // headers of its own such as the invoke key.
      EXPECT_EQ(header_value(r, "Access-Control-Allow-Headers"), "*");
    }
  });
}

// GoogleTest needs these names to be unique and made of letters and digits, so a new row must keep
// to that.
INSTANTIATE_TEST_SUITE_P(Bridge, SchemeTransport, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bridge::testing
