// The bridge with the baked-in access policy: where the check applies and what a refusal
// looks like to the page, for pages of the granted origins and of others.

#include <string>

#include <gtest/gtest.h>

#include "bridge/acl/baked_policy.h"
#include "bridge/names.h"
#include "tests/bridge/native/harness.h"

namespace bridge::testing {
namespace {

// Built on the first call and then shared by every case. Harness is given a reference to it, so it
// is a static that outlives each test's harness.
const acl::Policy& baked_policy() {
  static const acl::Policy policy = [] {
    auto made = acl::make_baked_policy({"app.quorvane.example", "quorvane", "hosting.example",
                                        "localhost", "quorvane", "https://app.quorvane.example/",
                                        std::string(names::kChannelFetch)});
    EXPECT_TRUE(made.has_value()) << made.error().message;
    return std::move(made.value());
  }();
  return policy;
}

// expected_body is the JSON text of the answer, so an error message is written with its quotes;
// expected_status is the value of the response status header.
struct BakedCase {
  const char* name;
  std::string origin;
  std::string identifier;
  std::string body;
  std::string expected_body;
  std::string expected_status;
};

const std::string kProduction = "https://app.quorvane.example";
const std::string kElsewhere = "https://elsewhere.example";

// The message tells how far a call got: "not allowed by ACL" is the policy's refusal, while
// "plugin window not found" or an invalid resource id comes from a call that passed the policy.
// The rows copy kProduction and kElsewhere, so those strings have to stay defined above the table.
const BakedCase kCases[] = {
    {"GrantedEventCommand", kProduction, "plugin:event|emit", R"({"event":"x"})", "null", "ok"},
    {"GrantedFromDevelopmentServer", "http://localhost:3456", "plugin:event|emit", R"({"event":"x"})",
     "null", "ok"},
    {"GrantedFromPreviewDeployment", "https://quorvane-pr-7.hosting.example", "plugin:event|emit",
     R"({"event":"x"})", "null", "ok"},
    {"GrantedResourceRelease", kProduction, "plugin:resources|close", R"({"rid":1})",
     "\"The resource id 1 is invalid.\"", "error"},
    {"GrantedButModuleNotHere", kProduction, "plugin:window|title", "{}", "\"plugin window not found\"",
     "error"},
    {"NotInTheTable", kProduction, "plugin:window|close", "{}",
     "\"Command plugin:window|close not allowed by ACL\"", "error"},
    {"PrintIsRefused", kProduction, "plugin:webview|print", "{}",
     "\"Command plugin:webview|print not allowed by ACL\"", "error"},
    {"ModuleWithoutCommandIsRefusedBeforeTheSplit", kProduction, "plugin:event", "{}",
     "\"Command plugin:event not allowed by ACL\"", "error"},
    {"OtherOriginIsRefused", kElsewhere, "plugin:event|emit", R"({"event":"x"})",
     "\"Command plugin:event|emit not allowed by ACL\"", "error"},
    {"OtherPortIsRefused", "http://localhost:8080", "plugin:event|listen", "{}",
     "\"Command plugin:event|listen not allowed by ACL\"", "error"},
    {"ChannelFetchIsNeverChecked", kElsewhere, "plugin:__QUORVANE_CHANNEL__|fetch", "",
     "\"missing channel id header\"", "error"},
    {"ApplicationCommandIsNotChecked", kElsewhere, "hello", "{}", "\"Command hello not found\"",
     "error"},
};

class BakedPolicy : public ::testing::TestWithParam<BakedCase> {};

TEST_P(BakedPolicy, DecidesBeforeDispatch) {
  const BakedCase& c = GetParam();
  Harness harness(baked_policy());
  harness.run([&](platform::headless::Controller& controller) {
    // An empty body goes with an empty content type, as in the channel fetch case; the other
    // bodies are sent as JSON.
    auto request = harness.request(c.identifier, c.body, c.body.empty() ? "" : "application/json");
    // Replaces the value of the Origin header that is already in the request. If the harness
    // stopped adding one, nothing would change here and the case would not test its origin.
    for (auto& header : request.headers)
      if (header.name == "Origin") header.value = c.origin;
    auto response = controller.fetch("ipc", request);
    // A failed ASSERT returns from this lambda only, which is enough to keep response.value() from
    // being read when there is no response.
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(body_text(response.value()), c.expected_body);
    EXPECT_EQ(header_value(response.value(), names::kResponseStatusHeader), c.expected_status);
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, BakedPolicy, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bridge::testing
