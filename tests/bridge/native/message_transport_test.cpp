// The message-handler transport: posted texts in, evaluated scripts out.

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/js_string.h"
#include "bridge/names.h"
#include "bridge/script_message.h"
#include "tests/bridge/native/harness.h"

namespace bridge::testing {
namespace {

// A reply is one call of the bridge object's callback entry with one JSON argument: the
// callback id and the value, as [id,value].
std::string reply_to(std::uint32_t id, const std::string& json) {
  // The value is spliced in as it stands, so callers pass JSON text: a string must come with its
  // own quotes, as in R"("from-options")".
  return "window.__QUORVANE_INTERNALS__.__QUORVANE_CALLBACK__([" + std::to_string(id) + "," + json +
         "])";
}

// Builds the array text that `plugin:test|big` is expected to answer: sevens(3) is [7,7,7]. For a
// count above zero the text has 2 * count + 1 characters, so 5120 elements make 10241.
std::string sevens(std::size_t count) {
  std::string text = "[";
  // The first element goes without a comma; a count of zero skips the loop and leaves [].
  for (std::size_t i = 0; i < count; ++i) text += i ? ",7" : "7";
  return text + "]";
}

// A text as the page's transport writes it: its members in its order, each given as JSON text.
struct Sent {
  // These members are pasted into the message unescaped, so the key needs quotes and escapes of
  // its own before it can stand there.
  std::string key = base::js_string_literal(kKey);
  std::string cmd = R"("plugin:test|echo")";
  // Callback 1 takes a success and 2 an error, which is why expected replies are written as
  // reply_to(1, ...) or reply_to(2, ...).
  std::string callback = "1";
  std::string error = "2";
  std::string options = R"({"headers":{},"customProtocolIpcBlocked":true})";
  std::string payload = R"({"a":1})";
  // Must begin with a comma, since text() puts it straight between the payload and the closing
  // brace: `,"payload":2` gives the object a second payload member.
  std::string after_payload;  // more members, for texts the transport never writes
};

// Joins the pieces by hand instead of building a JSON value, because a serializer would tidy away
// what the cases are about: a callback of 01, blanks around the payload, escapes, a repeated
// member or a raw NUL byte.
std::string text(const Sent& s) {
  return "{\"__QUORVANE_INVOKE_KEY__\":" + s.key + ",\"cmd\":" + s.cmd + ",\"callback\":" + s.callback +
         ",\"error\":" + s.error + ",\"options\":" + s.options + ",\"payload\":" + s.payload +
         s.after_payload + "}";
}

// nested_arrays(2) is [[]]. The message object around a payload counts as a level too, so 511
// arrays reach the limit of 512 and 512 arrays exceed it.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Finds the offset in the whole message, not in the payload, so the expected error stays right
// when a default in Sent changes length. The given message must hold a NUL byte; without one the
// search yields npos and the expected text is meaningless.
std::string nul_error(const Sent& s) {
  return "console.error(\"JSON text holds a NUL byte at offset " + std::to_string(text(s).find('\0')) +
         "\")";
}

struct MessageCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  // A function rather than a finished text, because the table is built before any harness exists
  // and some bodies need one to fill in the call's fields.
  std::function<std::string(const Harness&)> body;
  std::string expected_script;  // the one script the page gets; exact, or prefix with `prefix`
  // Set where the expected text stops short of the parser's own wording or of an offset, so that
  // the case pins only the start of the script.
  bool prefix = false;
};

// Serializes the harness's fields for a call through the JSON library, so the text is well formed;
// cases that need an exact spelling use text() instead.
std::string fields(const Harness& h, std::string identifier,
                   nlohmann::json payload = nlohmann::json::object()) {
  return h.call_fields(std::move(identifier), std::move(payload)).dump();
}

const MessageCase kCases[] = {
    {"JsonReplyToTheSuccessCallback",
     [](auto& h) {
       return fields(h, "plugin:test|echo", {{"a", 1}});
     },
     reply_to(1, R"({"a":1})")},
    {"ErrorToTheErrorCallback", [](auto& h) { return fields(h, "plugin:test|nope"); },
     reply_to(2, R"("Command nope not found")")},
    {"TaskReply", [](auto& h) { return fields(h, "plugin:test|task", 5); },
     reply_to(1, R"({"payload":5,"worker":true})")},
    // The bytes entry gives the callback their values, [1,2,255] here.
    {"RawBytesAsBase64ForTheBytesEntry", [](auto& h) { return fields(h, "plugin:test|bytes"); },
     R"(window.__QUORVANE_INTERNALS__.__QUORVANE_BYTES_CALLBACK__([1,"AQL/"]))"},
    {"RawBytesPaddedToFour",
     [](auto& h) {
       // Four bytes are one full group of three and a single byte over, so the base64 is eight
       // characters long and ends in two padding signs.
       return fields(h, "plugin:test|count_bytes", {{"count", 4}});
     },
     R"(window.__QUORVANE_INTERNALS__.__QUORVANE_BYTES_CALLBACK__([1,"//79/A=="]))"},
    {"NoRawBytes",
     [](auto& h) {
       // A reply without bytes still calls the bytes entry, with an empty string, so the page's
       // callback is answered.
       return fields(h, "plugin:test|count_bytes", {{"count", 0}});
     },
     R"(window.__QUORVANE_INTERNALS__.__QUORVANE_BYTES_CALLBACK__([1,""]))"},
    {"HeadersFromOptions",
     [](auto& h) {
       auto f = h.call_fields("plugin:test|headers");
       // The nested braces make an object, not an array: the JSON library reads a list of pairs
       // that start with a string as members. The command is expected to see this entry as a
       // request header.
       f["options"]["headers"] = {{"X-Test", "from-options"}};
       return f.dump();
     },
     reply_to(1, R"("from-options")")},
    {"PayloadDefaultsToAnEmptyObject",
     [](auto& h) {
       auto f = h.call_fields("plugin:test|echo");
       // Only the payload may be left out: erasing `cmd` or the invoke key, as cases below do,
       // ends in a console error.
       f.erase("payload");
       return f.dump();
     },
     reply_to(1, "{}")},
    // Long and short replies alike arrive whole, as JSON in the script's one argument.
    {"LongArrayArrivesWhole",
     [](auto& h) {
       return fields(h, "plugin:test|big", {{"count", 5120}});
     },
     reply_to(1, sevens(5120))},
    {"ShortArrayArrivesWhole",
     [](auto& h) {
       return fields(h, "plugin:test|big", {{"count", 3}});
     },
     reply_to(1, sevens(3))},
    {"LongStringArrivesWhole",
     [](auto& h) { return fields(h, "plugin:test|echo", std::string(20000, 'x')); },
     reply_to(1, "\"" + std::string(20000, 'x') + "\"")},
    {"ArgumentErrorOverMessages",
     [](auto& h) {
       // The payload has no `name`, which the command requires. The message itself is readable, so
       // the failure goes to the error callback, 2, and not to the console.
       return fields(h, "plugin:test|args", {{"count", 1}});
     },
     reply_to(2, R"("invalid args `name` for command `args`: command args missing required key name")")},
    // Unreadable texts: the reader's error in the console, and no reply.
    {"NotJson", [](auto&) { return std::string("{cmd"); },
     "console.error(\"[json.exception.parse_error.101]", true},
    {"GarbageAfterANulByte",
     [](auto& h) { return fields(h, "plugin:test|echo") + std::string("\0garbage", 8); },
     "console.error(\"JSON text holds a NUL byte at offset ", true},
    {"NotAnObject", [](auto&) { return std::string("[1,2]"); },
     "console.error(\"invalid type: expected a message object\")"},
    {"MissingCmd",
     [](auto& h) {
       // The command name does not matter here, since the member is erased again. Although both
       // callback ids are present and valid, neither is called: a message that cannot be read gets
       // no reply.
       auto f = h.call_fields("x");
       f.erase("cmd");
       return f.dump();
     },
     "console.error(\"missing field `cmd`\")"},
    {"CallbackNotANumber",
     [](auto& h) {
       auto f = h.call_fields("plugin:test|echo");
       // The string "1" is not converted to the number 1.
       f["callback"] = "1";
       return f.dump();
     },
     "console.error(\"invalid type for field `callback`: expected an unsigned 32-bit integer\")"},
    {"ErrorCallbackNegative",
     [](auto& h) {
       auto f = h.call_fields("plugin:test|echo");
       f["error"] = -3;
       return f.dump();
     },
     "console.error(\"invalid type for field `error`: expected an unsigned 32-bit integer\")"},
    {"MissingInvokeKey",
     [](auto& h) {
       auto f = h.call_fields("plugin:test|echo");
       f.erase(std::string(names::kInvokeKeyField));
       return f.dump();
     },
     "console.error(\"missing field `__QUORVANE_INVOKE_KEY__`\")"},
    // Texts in the transport's own order read as any JSON text does, whatever their spelling.
    {"AsSent", [](auto&) { return text({}); }, reply_to(1, R"({"a":1})")},
    {"AsSentWhileTheSchemeWorks",
     [](auto&) { return text({.options = R"({"headers":{},"customProtocolIpcBlocked":false})"}); },
     reply_to(1, R"({"a":1})")},
    {"AsSentWithPageHeaders",
     [](auto&) {
       // Members not named here keep the defaults of Sent; designated initializers must follow the
       // order in which Sent declares its members.
       return text(
           {.cmd = R"("plugin:test|headers")",
            .options = R"({"headers":{"X-Test":"from-options"},"customProtocolIpcBlocked":true})"});
     },
     reply_to(1, R"("from-options")")},
    {"EscapesInTheKeyAndCommand",
     [](auto&) {
       return text({.key = R"("\u005Ar3k)w-8b@n%Q1c.4Ljq")", .cmd = R"("plugin:test|\u0065cho")"});
     },
     reply_to(1, R"({"a":1})")},
    {"CallbackWithALeadingZero", [](auto&) { return text({.callback = "01"}); },
     "console.error(\"[json.exception.parse_error.101]", true},
    {"CallbackAbove32Bits", [](auto&) { return text({.callback = "4294967296"}); },
     "console.error(\"invalid type for field `callback`: expected an unsigned 32-bit integer\")"},
    {"ErrorCallbackWithAFraction", [](auto&) { return text({.error = "2.0"}); },
     "console.error(\"invalid type for field `error`: expected an unsigned 32-bit integer\")"},
    {"ErrorCallbackWithAnExponent", [](auto&) { return text({.error = "2e0"}); },
     "console.error(\"invalid type for field `error`: expected an unsigned 32-bit integer\")"},
    {"TheLastOfTwoPayloads", [](auto&) { return text({.after_payload = R"(,"payload":2)"}); },
     reply_to(1, "2")},
    {"BlanksAroundThePayload", [](auto&) { return text({.payload = " [3] "}); }, reply_to(1, "[3]")},
    {"ForwardedPayloadAsSent",
     [](auto&) {
       // This command's reply repeats the payload's own text: the outer blanks, b before a, 1e0
       // and the escape all survive. The echo command, by contrast, answers " [3] " with [3].
       return text({.cmd = R"("plugin:test|forward")", .payload = R"( {"b":1e0,"a":"\u00e9"} )"});
     },
     reply_to(1, R"( {"b":1e0,"a":"\u00e9"} )")},
    {"ForwardedPayloadOfAnyOtherText",
     [](auto&) {
       // With two payload members the last one counts, and its text is not kept: the value is
       // written anew, so 1e0 comes back as 1.0.
       return text({.cmd = R"("plugin:test|forward")", .after_payload = R"(,"payload":{"b":1e0})"});
     },
     reply_to(1, R"({"b":1.0})")},
    {"PayloadAsDeepAsAMessageMayBe", [](auto&) { return text({.payload = nested_arrays(511)}); },
     reply_to(1, nested_arrays(511))},
    {"PayloadOneLevelTooDeep", [](auto&) { return text({.payload = nested_arrays(512)}); },
     "console.error(\"JSON nesting is deeper than 512 levels\")"},
    {"NulByteInThePayload", [](auto&) { return text({.payload = std::string("\"a\0\"", 4)}); },
     nul_error({.payload = std::string("\"a\0\"", 4)})},
    {"PayloadNotJson", [](auto&) { return text({.payload = "{a:1}"}); },
     "console.error(\"[json.exception.parse_error.101]", true},
    {"HeaderValueNotAString",
     [](auto& h) {
       auto f = h.call_fields("plugin:test|echo");
       // One header value that is a number refuses the whole message, so the echo command gives no
       // reply.
       f["options"]["headers"] = {{"X-Test", 1}};
       return f.dump();
     },
     "console.error(\"invalid type for header `X-Test`: expected a string\")"},
};

class MessageTransport : public ::testing::TestWithParam<MessageCase> {};

// Posts one text to a fresh harness and requires that exactly one script results, be it a reply or
// a console error.
TEST_P(MessageTransport, EvaluatesOneScript) {
  const MessageCase& c = GetParam();
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    // Scripts evaluated before the post are not part of the case, so only growth beyond this count
    // is looked at.
    const auto before = controller.evaluated_scripts("main").size();
    ASSERT_TRUE(controller.post_script_message("ipc", {"main", kPageUrl, c.body(harness)}).has_value());
    // A task command answers from a worker thread, so its script may come late. The result of the
    // wait is not checked here: if nothing arrives, the count below fails.
    controller.run_until([&] { return controller.evaluated_scripts("main").size() > before; });
    // Gives a surplus second script the chance to show up before the scripts are counted.
    controller.drain();
    auto scripts = controller.evaluated_scripts("main");
    // Has to stop the case on failure: without a new script, back() would be an older one, or
    // undefined on an empty list.
    ASSERT_EQ(scripts.size(), before + 1);
    const std::string& script = scripts.back();
    if (c.prefix)
      EXPECT_EQ(script.substr(0, c.expected_script.size()), c.expected_script) << script.substr(0, 200);
    else
      EXPECT_EQ(script, c.expected_script);
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, MessageTransport, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls from one page address after another each carry their own address to the policy.
class RecordOrigins final : public acl::AccessPolicy {
 public:
  // Notes the address in the order the bridge asks for it. The method is const in the interface,
  // hence the mutable list.
  acl::CallOrigin call_origin(const base::url::Url& url) const override {
    urls.push_back(url.href());
    return {acl::CallOrigin::Kind::Remote, url};
  }
  // Answers with scopes that are present but empty, not with nullopt, whatever the query.
  std::optional<acl::Scopes> check(const acl::AccessQuery&) const override { return acl::Scopes{}; }
  mutable std::vector<std::string> urls;
};

TEST(MessageTransport, EachCallCarriesItsPageAddress) {
  RecordOrigins policy;
  Harness harness(policy);
  // Written with its final slash because it is compared with the href of the parsed address.
  const std::string other = "https://other.quorvane.example/";
  harness.run([&](platform::headless::Controller& controller) {
    // The first address comes again at the end, so an address remembered from an earlier call
    // would show up as a wrong entry.
    for (const std::string& url :
         {std::string(kPageUrl), other, std::string("not a URL"), std::string(kPageUrl)})
      ASSERT_TRUE(controller.post_script_message("ipc", {"main", url, text({})}).has_value());
    // Runs only after all four posts, so an address looked up late, instead of carried with its
    // message, would be wrong for the earlier ones.
    controller.drain();
    // Three entries for four posts: the text that is no URL never reaches the policy and accounts
    // for the single console error.
    EXPECT_EQ(policy.urls, (std::vector<std::string>{kPageUrl, other, kPageUrl}));
    EXPECT_EQ(harness.scripts_with(controller, "console.error").size(), 1u);
  });
}

// Scripts the bridge evaluates on the main thread reach the webview at once, unless scripts
// from another thread still wait in the queue: then they wait behind those.
struct OrderCase {
  const char* name;
  // When true, another thread evaluates "worker()" before the main thread evaluates "main()".
  bool from_worker_first;
  // What the webview has received as soon as both evaluations have returned, with the event queue
  // not yet run; after_drain is the full list once it has.
  std::vector<std::string> before_drain;
  std::vector<std::string> after_drain;
};

// In the first case nothing is queued, so main() is there before the drain. In the second,
// worker() still waits, so the list is empty until the drain delivers both in order.
const OrderCase kOrderCases[] = {
    {"MainThreadScriptAtOnce", false, {"main()"}, {"main()"}},
    {"MainThreadScriptBehindAQueuedOne", true, {}, {"worker()", "main()"}},
};

class ScriptOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ScriptOrder, KeepsTheOrderOfEvaluation) {
  const OrderCase& c = GetParam();
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    // Clears scripts left over from start-up; one still queued could hold back main() and spoil
    // the first case.
    controller.drain();
    const auto from = controller.evaluated_scripts("main").size();
    // Returns a copy of the scripts evaluated after the starting count, so each check sees the
    // state at its own moment.
    auto since = [&] {
      auto scripts = controller.evaluated_scripts("main");
      return std::vector<std::string>(scripts.begin() + static_cast<std::ptrdiff_t>(from),
                                      scripts.end());
    };
    // Joining at once makes sure the worker's script is queued before the main thread evaluates
    // its own. The main thread does not run its queue in between, so the script is still waiting.
    if (c.from_worker_first) std::thread([&] { harness.bridge->evaluate("main", "worker()"); }).join();
    harness.bridge->evaluate("main", "main()");
    EXPECT_EQ(since(), c.before_drain);
    controller.drain();
    EXPECT_EQ(since(), c.after_drain);
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, ScriptOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bridge::testing

namespace bridge::testing {
namespace {

// Megabytes of raw bytes go in scripts the engine takes one after the other, each part whole
// groups of base64 and marked while more follow; a small reply is one script.
TEST(MessageTransport, RawBytesOfMegabytesGoInParts) {
  // Ends inside the opened string, so what follows in a script is the base64 itself. The 7 is the
  // success id given to reply_scripts below; 8 is the error id.
  const std::string entry = "window.__QUORVANE_INTERNALS__.__QUORVANE_BYTES_CALLBACK__([7,\"";
  struct Sizes {
    std::size_t bytes;
    std::vector<std::size_t> parts;  // base64 characters per script
  };
  // Four characters carry three bytes, so a full part of 1048576 characters holds 786432 bytes,
  // which is 3 << 18.
  constexpr std::size_t kPart = 1 << 20;  // base64 characters of a full part
  // The sizes sit on the edges of a part. Exactly 3 << 18 bytes fill one script; one byte more
  // adds a script with a single padded group of 4 characters. 3 << 19 bytes make two full parts
  // with no empty one after them, while zero bytes still make one script.
  const Sizes cases[] = {{0, {0}},
                         {3 << 18, {kPart}},
                         {(3 << 18) + 1, {kPart, 4}},
                         {(3 << 19) + 2, {kPart, kPart, 4}},
                         {3 << 19, {kPart, kPart}}};
  for (const Sizes& c : cases) {
    auto scripts = reply_scripts(Reply::bytes(Bytes(c.bytes, 0xAB)), 7, 8);
    ASSERT_EQ(scripts.size(), c.parts.size()) << c.bytes;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      const bool last = i + 1 == scripts.size();
      // The extra `true` tells the page that more parts follow; the last part, or the only one,
      // goes without it.
      const std::string closing = last ? "\"])" : "\",true])";
      // Stops the test on a mismatch, because the checks below subtract from the script's length
      // and would wrap around or throw on a script shorter than this.
      ASSERT_EQ(scripts[i].substr(0, entry.size()), entry);
      ASSERT_TRUE(scripts[i].ends_with(closing)) << scripts[i].substr(scripts[i].size() - 10);
      // What remains without the frame is the number of base64 characters; the characters
      // themselves are not compared.
      EXPECT_EQ(scripts[i].size() - entry.size() - closing.size(), c.parts[i])
          << c.bytes << " part " << i;
    }
  }
}

}  // namespace
}  // namespace bridge::testing
