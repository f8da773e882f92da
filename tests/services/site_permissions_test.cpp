/*
 * Checks how site permissions are decided from the origins that the baked policy names. Each test
 * builds its object through `program_permissions`, then asks `decide` about a request, in some
 * cases after feeding in the user's replies through `answered`. The table covers decisions made
 * with no earlier answer; the tests after it cover the question's wording, remembered answers and
 * the device list.
 */
#include "services/site_permissions/site_permissions.h"

#include <gtest/gtest.h>

#include "bridge/acl/baked_policy.h"

namespace services {
namespace {

using platform::PermissionDecision;
using platform::PermissionKind;

// Returns a new object on each call, so an answer given in one test cannot affect another. The
// deployment name and provider domain combine into the alias host, here quorvane.hosting.example.
SitePermissions program_permissions() {
  bridge::acl::PolicySettings settings;
  settings.production_host = "app.quorvane.example";
  settings.deployment_name = "quorvane";
  settings.provider_domain = "hosting.example";
  settings.loopback_host = "localhost";
  return SitePermissions(bridge::acl::baked_remote_patterns(settings));
}

// Comparing vectors checks the order as well as the contents.
TEST(SitePermissions, GrantsNotificationsBeforehandToTheOriginsThePolicyNamesExactly) {
  // Previews are a wildcard: granted when they ask, not beforehand.
  EXPECT_EQ(program_permissions().exact_origins(),
            (std::vector<std::string>{"https://app.quorvane.example", "https://quorvane.hosting.example",
                                      "http://localhost:3456", "http://localhost:3000"}));
}

// `expected` is the decision's kind alone; the wording of a question has its own test below.
struct DecisionCase {
  const char* name;
  const char* url;
  PermissionKind kind;
  PermissionDecision::Kind expected;
};

class SiteDecisions : public testing::TestWithParam<DecisionCase> {};

// A new object per row means that no answer has been given yet, so Ask here is the reply to a
// first request.
TEST_P(SiteDecisions, AskOnlyForTheSite) {
  const DecisionCase& test = GetParam();
  EXPECT_EQ(program_permissions().decide({test.kind, test.url}).kind, test.expected);
}

using K = PermissionKind;
using D = PermissionDecision::Kind;
// The rows vary one part of the origin at a time: the production host gives Ask over https but
// Deny over http, and localhost gives Ask on port 3000 but Deny on 8080. Notifications differ from
// the other kinds: a preview host gets Allow with no question, whereas its screen sharing request
// gives Ask.
INSTANTIATE_TEST_SUITE_P(
    Table, SiteDecisions,
    testing::Values(
        // Granted beforehand, these never ask: a request under them is a frame's.
        DecisionCase{"production_notifications", "https://app.quorvane.example/x", K::Notifications,
                     D::Deny},
        DecisionCase{"dev_notifications", "http://localhost:3456/", K::Notifications, D::Deny},
        DecisionCase{"preview_notifications", "https://quorvane-pr-7.hosting.example/", K::Notifications,
                     D::Allow},
        DecisionCase{"stranger_notifications", "https://example.org/", K::Notifications, D::Deny},
        DecisionCase{"production_over_http", "http://app.quorvane.example/", K::Geolocation, D::Deny},
        DecisionCase{"loopback_by_address", "http://127.0.0.1:3456/", K::Camera, D::Deny},
        DecisionCase{"other_port", "http://localhost:8080/", K::Microphone, D::Deny},
        DecisionCase{"production_location", "https://app.quorvane.example/", K::Geolocation, D::Ask},
        DecisionCase{"alias_camera", "https://quorvane.hosting.example/", K::Camera, D::Ask},
        DecisionCase{"preview_screen", "https://quorvane-x.hosting.example/", K::ScreenSharing, D::Ask},
        DecisionCase{"dev_other", "http://localhost:3000/", K::Other, D::Ask},
        DecisionCase{"unparsable", "not a url", K::Geolocation, D::Deny}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SitePermissions, AsksWithTheHostAndWhatItWants) {
  auto decision = program_permissions().decide({K::CameraAndMicrophone, "http://localhost:3456/call"});
  EXPECT_EQ(decision.question, "localhost wants to use your camera and microphone");
}

// Answers are given for path /a and looked up from /b and /c, so the path plays no part. The port
// does: a grant on 3456 leaves 3000 at Ask. Kinds are separate too, as the microphone still asks
// after the camera was refused.
TEST(SitePermissions, RemembersEachAnswerPerOriginAndKind) {
  SitePermissions permissions = program_permissions();
  permissions.answered({K::Geolocation, "http://localhost:3456/a"}, true);
  permissions.answered({K::Camera, "http://localhost:3456/a"}, false);
  EXPECT_EQ(permissions.decide({K::Geolocation, "http://localhost:3456/b"}).kind, D::Allow);
  EXPECT_EQ(permissions.decide({K::Camera, "http://localhost:3456/c"}).kind, D::Deny);
  EXPECT_EQ(permissions.decide({K::Microphone, "http://localhost:3456/"}).kind, D::Ask);
  EXPECT_EQ(permissions.decide({K::Geolocation, "http://localhost:3000/"}).kind, D::Ask)
      << "another origin";
  // An answer about a stranger is never kept as a grant.
  permissions.answered({K::Geolocation, "https://example.org/"}, true);
  EXPECT_EQ(permissions.decide({K::Geolocation, "https://example.org/"}).kind, D::Deny);
}

// The device list follows from the camera and microphone answers. One grant is enough: with the
// camera refused, allowing the microphone turns Deny into Allow, but only for that origin.
TEST(SitePermissions, GivesDeviceNamesWithACameraOrMicrophoneTheUserAllowed) {
  SitePermissions permissions = program_permissions();
  const std::string page = "http://localhost:3456/";
  EXPECT_EQ(permissions.decide({K::DeviceList, page}).kind, D::Deny) << "never a question of its own";
  permissions.answered({K::Camera, page}, false);
  EXPECT_EQ(permissions.decide({K::DeviceList, page}).kind, D::Deny);
  permissions.answered({K::Microphone, page}, true);
  EXPECT_EQ(permissions.decide({K::DeviceList, page}).kind, D::Allow);
  EXPECT_EQ(permissions.decide({K::DeviceList, "http://localhost:3000/"}).kind, D::Deny);
}

}  // namespace
}  // namespace services
