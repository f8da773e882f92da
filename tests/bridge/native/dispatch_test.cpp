// Dispatch: the access check and where it applies, the invoke key, and one reply per call.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/bridge.h"
#include "bridge/dispatch.h"
#include "bridge/names.h"
#include "tests/bridge/native/harness.h"

namespace bridge::testing {
namespace {

// Sends calls through a headless bridge and checks what dispatch makes of a refusing policy, of
// granted scopes, of commands that reply never or twice, and of a wrong invoke key. Case tables
// feed the parameterized tests. A test builds its policy first and the harness over it, then acts
// inside `harness.run`, where the controller stands in for the page and the engine. The policy is
// used by reference: tests read its counters after a call, so it has to outlive the harness.
struct PolicyCase {
  const char* name;
  std::string identifier;
  std::string body;
  int checks;  // how often the policy was asked
  std::string expected_body;
  std::string expected_status;
};

// Refusal bodies are JSON strings, so the expected text includes its quotes. The rows reach past
// well-formed module commands: an identifier with two bars is quoted whole, and one with no bar is
// refused by the policy rather than by a parsing error.
const PolicyCase kRefusing[] = {
    {"ModuleCommandIsRefused", "plugin:test|echo", "{}", 1,
     "\"Command plugin:test|echo not allowed by ACL\"", "error"},
    {"RefusalNamesTheFullIdentifier", "plugin:nothing|x|y", "{}", 1,
     "\"Command plugin:nothing|x|y not allowed by ACL\"", "error"},
    {"RefusedBeforeTheModuleSplit", "plugin:test", "{}", 1, "\"Command plugin:test not allowed by ACL\"",
     "error"},
    // The exemptions are the policy's to make (the baked one makes them, see
    // baked_policy_test.cpp): dispatch asks about every call and repeats none of them.
    {"ChannelFetchIsAskedAbout", "plugin:__QUORVANE_CHANNEL__|fetch", "{}", 1,
     "\"Command plugin:__QUORVANE_CHANNEL__|fetch not allowed by ACL\"", "error"},
    {"ApplicationCommandIsAskedAbout", "greet", "{}", 1, "\"Command greet not allowed by ACL\"",
     "error"},
};

class RefusingPolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(RefusingPolicy, ChecksWhereTheCheckApplies) {
  const PolicyCase& c = GetParam();
  RefuseAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    auto outcome = call(controller, c.identifier, nlohmann::json::parse(c.body));
    EXPECT_EQ(body_text(outcome.response), c.expected_body);
    EXPECT_EQ(outcome.status, c.expected_status);
    // Read after the reply has arrived, so a second question asked on the way to the answer would
    // show up here as 2.
    EXPECT_EQ(policy.checks, c.checks);
  });
}

// The case name becomes part of the test name, so googletest needs it to be unique within the
// table and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Bridge, RefusingPolicy, ::testing::ValuesIn(kRefusing),
                         [](const auto& info) { return std::string(info.param.name); });

// What a transport is told about the form of a call's JSON, for identifiers of every kind.
TEST(Dispatch, PayloadFormOfWhatAnIdentifierNames) {
  AllowAll policy;
  Harness harness(policy);
  // A second dispatcher beside the harness's own, so that `payload_form` can be asked directly,
  // with no call in flight. It knows the test module only through the `add_module` that follows.
  Dispatcher dispatcher(policy, "key", *harness.bridge);
  dispatcher.add_module(harness.module);
  // `Document` is expected just where the prefix, the module and the command lead to `echo`. Text
  // after a second bar changes nothing, and an unknown command, an unknown module, a missing
  // prefix or an empty identifier gives `Text`.
  const std::pair<const char*, PayloadForm> cases[] = {
      {"plugin:test|echo", PayloadForm::Document},
      {"plugin:test|forward", PayloadForm::Text},
      {"plugin:test|forward|more", PayloadForm::Text},
      {"plugin:test|echo|more", PayloadForm::Document},
      {"plugin:test|nothing", PayloadForm::Text},
      {"plugin:test", PayloadForm::Text},
      {"plugin:nothing|echo", PayloadForm::Text},
      {"test|echo", PayloadForm::Text},
      {"", PayloadForm::Text},
  };
  for (const auto& [identifier, form] : cases)
    EXPECT_EQ(dispatcher.payload_form(identifier), form) << identifier;
}

TEST(Dispatch, CommandReceivesTheScopesOfItsGrants) {
  // Two entries go in the first list of the scopes and none in the second. The command echoes them
  // back, so the body below proves both their content and their order.
  AllowAll policy(acl::Scopes{std::vector<nlohmann::json>{nlohmann::json{{"url", "https://*"}},
                                                          nlohmann::json{{"url", "http://*"}}},
                              {}});
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    auto outcome = call(controller, "plugin:test|scopes");
    EXPECT_EQ(body_text(outcome.response), "[{\"url\":\"https://*\"},{\"url\":\"http://*\"}]");
    EXPECT_EQ(policy.last_command, "plugin:test|scopes");
  });
}

TEST(Dispatch, CommandThatEndsWithoutReplyingStillAnswersOnce) {
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    // Sent without `call`, because the pending response must stay in hand to count answers and see
    // whether it was dropped.
    auto sent = controller.send_scheme_request("ipc", harness.request("plugin:test|silent"));
    ASSERT_TRUE(sent.has_value());
    controller.run_until([&] { return sent.value()->answered; });
    // `answered` alone is not enough: a request the engine lets go is marked both dropped and
    // answered, as the held-request test below expects.
    EXPECT_FALSE(sent.value()->dropped);
    EXPECT_EQ(sent.value()->extra_answers, 0);
    EXPECT_EQ(header_value(sent.value()->response, names::kResponseStatusHeader), "error");
  });
}

TEST(Dispatch, SecondReplyNeverReachesTheBackend) {
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    auto sent = controller.send_scheme_request("ipc", harness.request("plugin:test|twice"));
    ASSERT_TRUE(sent.has_value());
    controller.run_until([&] { return sent.value()->answered; });
    // The wait above ends at the first answer. Draining runs what is still queued, so a late
    // second reply would be counted before the check.
    controller.drain();
    EXPECT_EQ(sent.value()->extra_answers, 0);
    EXPECT_EQ(body_text(sent.value()->response), "\"first\"");
  });
}

// The two ways a call enters the bridge. A scheme request leaves a pending response to inspect; a
// posted message leaves none, so its outcome shows only in scripts and stderr.
enum class Transport { Scheme, Message };

struct KeyCase {
  const char* name;
  Transport transport;
  std::string key;
};

// Near misses as well as plain wrong keys. The suffix case adds one character to `kKey`, so a
// comparison that stopped at that key's length would accept it.
const KeyCase kKeyCases[] = {
    {"SchemeWrongKey", Transport::Scheme, "Zr3k)w-8b@n%Q1c.4Ljr"},
    {"SchemeKeyPrefix", Transport::Scheme, "Zr3k)w-8b@n%Q1c.4Lj"},
    {"SchemeEmptyKey", Transport::Scheme, ""},
    {"MessageWrongKey", Transport::Message, "Qb7!mK2@xZ9#pL4+nW0$"},
    {"MessageKeyWithSuffix", Transport::Message, std::string(kKey) + "x"},
};

class WrongInvokeKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(WrongInvokeKey, DropsTheCallWithOneLine) {
  const KeyCase& c = GetParam();
  AllowAll policy;
  platform::headless::Options options;
  options.answer_timeout = std::chrono::milliseconds(200);
  Harness harness(policy, options);
  harness.run([&](platform::headless::Controller& controller) {
    ::testing::internal::CaptureStderr();
    // Stays null for the message transport, which is why the check on it further down is
    // conditional.
    std::shared_ptr<const platform::headless::PendingResponse> pending;
    if (c.transport == Transport::Scheme) {
      auto request = harness.request("plugin:test|echo");
      for (auto& h : request.headers)
        if (h.name == names::kInvokeKeyHeader) h.value = c.key;
      auto sent = controller.send_scheme_request("ipc", request);
      ASSERT_TRUE(sent.has_value());
      pending = sent.value();
    } else {
      auto fields = harness.call_fields("plugin:test|echo");
      fields[std::string(names::kInvokeKeyField)] = c.key;
      ASSERT_TRUE(controller.post_script_message("ipc", harness.message(fields)).has_value());
    }
    // The predicate never holds, so this runs the loop for the whole 100 ms and gives an unwanted
    // answer or script time to appear.
    controller.run_until([] { return false; }, std::chrono::milliseconds(100));
    const std::string errors = ::testing::internal::GetCapturedStderr();

    // Compared whole, not searched: a second line or any added detail on stderr fails the test.
    EXPECT_EQ(errors, kWrongInvokeKeyLine);
    EXPECT_EQ(errors.find(kKey), std::string::npos);
    // Searching for an empty string finds it at position 0, so this check would fail for the empty
    // key whatever was printed.
    if (!c.key.empty()) {
      EXPECT_EQ(errors.find(c.key), std::string::npos);
    }
    if (pending) {
      EXPECT_FALSE(pending->answered);
    }
    EXPECT_TRUE(harness.scripts_with(controller, "runCallback").empty());
    // The bridge keeps working for the next call.
    auto next = controller.fetch("ipc", harness.request("plugin:test|echo", "7"));
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(body_text(next.value()), "7");
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, WrongInvokeKey, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain `TEST` may share the suite name because the parameterized one is registered as
// `Bridge/WrongInvokeKey`.
TEST(WrongInvokeKey, PastTheBoundTheOldestHeldRequestIsLetGo) {
  AllowAll policy;
  Harness harness(policy);
  harness.run([&](platform::headless::Controller& controller) {
    ::testing::internal::CaptureStderr();
    auto request = harness.request("plugin:test|echo");
    for (auto& h : request.headers)
      if (h.name == names::kInvokeKeyHeader) h.value = "not-the-key";
    std::vector<std::shared_ptr<const platform::headless::PendingResponse>> pending;
    // Two more than the bound. Were the bound 3, five requests would go out, 0 and 1 would be let
    // go, and 2 to 4 would still be waiting.
    for (std::size_t i = 0; i < kMaxHeldRequests + 2; ++i) {
      auto sent = controller.send_scheme_request("ipc", request);
      ASSERT_TRUE(sent.has_value());
      pending.push_back(sent.value());
    }
    controller.drain();
    (void)::testing::internal::GetCapturedStderr();

    for (std::size_t i = 0; i < pending.size(); ++i) {
      SCOPED_TRACE(i);
      // Only the two oldest, in the order they came, are let go (the engine's failed request);
      // every later one still waits, its promise unsettled.
      EXPECT_EQ(pending[i]->dropped, i < 2);
      EXPECT_EQ(pending[i]->answered, i < 2);
    }
  });
}

}  // namespace
}  // namespace bridge::testing
