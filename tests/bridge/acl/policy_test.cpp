#include "bridge/acl/policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "bridge/acl/baked_policy.h"

namespace bridge::acl {
namespace {

using base::url::Url;

// The build's default deployment settings, spelled out so that the test does not follow a
// changed default silently.
constexpr const char* kChannelFetch = "plugin:__QUORVANE_CHANNEL__|fetch";

PolicySettings settings_for(std::string content_source) {
  return PolicySettings{
      "app.quorvane.example",    "quorvane",   "hosting.example", "localhost", "quorvane",
      std::move(content_source), kChannelFetch};
}

enum class Build { Production, Development };

const Policy& baked(Build build) {
  static const Policy production = [] {
    auto policy = make_baked_policy(settings_for("https://app.quorvane.example/"));
    EXPECT_TRUE(policy.has_value()) << policy.error().message;
    return std::move(policy.value());
  }();
  static const Policy development = [] {
    auto policy = make_baked_policy(settings_for("http://localhost:3456/"));
    EXPECT_TRUE(policy.has_value()) << policy.error().message;
    return std::move(policy.value());
  }();
  return build == Build::Production ? production : development;
}

Url url(std::string_view text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return std::move(parsed.value());
}

const std::vector<nlohmann::json> kOpenUrlAllow = {{{"url", "https://*"}}, {{"url", "http://*"}}};

enum class Expect { Allowed, Refused };
enum class Scoped { None, OpenUrl };
using Kind = CallOrigin::Kind;

struct CallCase {
  const char* name;
  Build build;
  const char* command;
  const char* page;  // the URL that identifies the calling page
  const char* window;
  const char* webview;
  Kind origin;  // as step A computes it
  Expect expect;
  Scoped scoped = Scoped::None;
};

constexpr const char* kProd = "https://app.quorvane.example/library";

const CallCase kCallCases[] = {
    // The production site is the content source, so its pages are local.
    {"ProductionPage", Build::Production, "plugin:window|title", kProd, "main", "main", Kind::Local,
     Expect::Allowed},
    {"ProductionPageDrag", Build::Production, "plugin:window|start_dragging",
     "https://app.quorvane.example/", "main", "main", Kind::Local, Expect::Allowed},
    {"ProductionPageExplicitDefaultPort", Build::Production, "plugin:window|title",
     "https://app.quorvane.example:443/", "main", "main", Kind::Local, Expect::Allowed},
    // Commands outside the table.
    {"WindowClose", Build::Production, "plugin:window|close", kProd, "main", "main", Kind::Local,
     Expect::Refused},
    {"WindowSetSize", Build::Production, "plugin:window|set_size", kProd, "main", "main", Kind::Local,
     Expect::Refused},
    {"WebviewZoom", Build::Production, "plugin:webview|set_webview_zoom", kProd, "main", "main",
     Kind::Local, Expect::Refused},
    {"OpenerReveal", Build::Production, "plugin:opener|reveal_item_in_dir", kProd, "main", "main",
     Kind::Local, Expect::Refused},
    {"OpenerOpenPath", Build::Production, "plugin:opener|open_path", kProd, "main", "main", Kind::Local,
     Expect::Refused},
    {"WebviewPrint", Build::Production, "plugin:webview|print", kProd, "main", "main", Kind::Local,
     Expect::Refused},
    {"UnknownModule", Build::Production, "plugin:fs|read_file", kProd, "main", "main", Kind::Local,
     Expect::Refused},
    // Identifiers are matched byte for byte.
    {"CommandUpperCase", Build::Production, "plugin:window|Title", kProd, "main", "main", Kind::Local,
     Expect::Refused},
    // Without the exact "plugin:" prefix an identifier is an application command: it passes
    // this check unchecked and ends as "not found", since the application defines none.
    {"PrefixUpperCaseIsAnAppCommand", Build::Production, "Plugin:window|title", kProd, "main", "main",
     Kind::Local, Expect::Allowed},
    {"TrailingBlank", Build::Production, "plugin:window|title ", kProd, "main", "main", Kind::Local,
     Expect::Refused},
    {"LeadingBlankIsAnAppCommand", Build::Production, " plugin:window|title", kProd, "main", "main",
     Kind::Local, Expect::Allowed},
    {"ModuleWithoutBar", Build::Production, "plugin:window", kProd, "main", "main", Kind::Local,
     Expect::Refused},
    {"ModuleWithEmptyCommand", Build::Production, "plugin:window|", kProd, "main", "main", Kind::Local,
     Expect::Refused},
    {"ExtraPiece", Build::Production, "plugin:window|title|x", kProd, "main", "main", Kind::Local,
     Expect::Refused},
    // Development servers on the loopback interface.
    {"Loopback3456", Build::Production, "plugin:window|title", "http://localhost:3456/", "main", "main",
     Kind::Remote, Expect::Allowed},
    {"Loopback3000", Build::Production, "plugin:window|title", "http://localhost:3000/app", "main",
     "main", Kind::Remote, Expect::Allowed},
    {"Loopback3001", Build::Production, "plugin:window|title", "http://localhost:3001/", "main", "main",
     Kind::Remote, Expect::Refused},
    {"LoopbackDefaultPort", Build::Production, "plugin:window|title", "http://localhost/", "main",
     "main", Kind::Remote, Expect::Refused},
    {"LoopbackOverHttps", Build::Production, "plugin:window|title", "https://localhost:3456/", "main",
     "main", Kind::Remote, Expect::Refused},
    {"LoopbackByAddress", Build::Production, "plugin:window|title", "http://127.0.0.1:3456/", "main",
     "main", Kind::Remote, Expect::Refused},
    {"DevelopmentBuildServerIsLocal", Build::Development, "plugin:window|title",
     "http://localhost:3456/", "main", "main", Kind::Local, Expect::Allowed},
    {"DevelopmentBuildProductionIsRemote", Build::Development, "plugin:window|title", kProd, "main",
     "main", Kind::Remote, Expect::Allowed},
    {"DevelopmentBuildOtherPort", Build::Development, "plugin:window|title", "http://localhost:4000/",
     "main", "main", Kind::Remote, Expect::Refused},
    // The hosting provider's production alias and preview deployments.
    {"ProviderAlias", Build::Production, "plugin:window|title", "https://quorvane.hosting.example/",
     "main", "main", Kind::Remote, Expect::Allowed},
    {"PreviewHost", Build::Production, "plugin:window|title",
     "https://quorvane-git-main-team.hosting.example/sorvik", "main", "main", Kind::Remote,
     Expect::Allowed},
    // "*" in a host crosses dots, so a deeper host of this shape is a preview host too.
    {"PreviewWildcardCrossesDots", Build::Production, "plugin:window|title",
     "https://quorvane-x.other.hosting.example/", "main", "main", Kind::Remote, Expect::Allowed},
    {"ProviderOtherDeployment", Build::Production, "plugin:window|title",
     "https://evil.hosting.example/", "main", "main", Kind::Remote, Expect::Refused},
    {"ProviderNameWithoutHyphen", Build::Production, "plugin:window|title",
     "https://quorvanex.hosting.example/", "main", "main", Kind::Remote, Expect::Refused},
    {"ProviderNameAsSuffix", Build::Production, "plugin:window|title",
     "https://evil-quorvane.hosting.example/", "main", "main", Kind::Remote, Expect::Refused},
    {"ProviderNameInside", Build::Production, "plugin:window|title",
     "https://xquorvane-1.hosting.example/", "main", "main", Kind::Remote, Expect::Refused},
    {"ProviderDomainAsPrefix", Build::Production, "plugin:window|title",
     "https://quorvane-1.hosting.example.evil.example/", "main", "main", Kind::Remote, Expect::Refused},
    {"PreviewOverHttp", Build::Production, "plugin:window|title", "http://quorvane-1.hosting.example/",
     "main", "main", Kind::Remote, Expect::Refused},
    {"PreviewOtherPort", Build::Production, "plugin:window|title",
     "https://quorvane-1.hosting.example:8443/", "main", "main", Kind::Remote, Expect::Refused},
    // The production host by another scheme or port.
    {"ProductionOverHttp", Build::Production, "plugin:window|title", "http://app.quorvane.example/",
     "main", "main", Kind::Remote, Expect::Refused},
    {"ProductionOtherPort", Build::Production, "plugin:window|title",
     "https://app.quorvane.example:8443/", "main", "main", Kind::Remote, Expect::Refused},
    {"OtherSite", Build::Production, "plugin:window|title", "https://example.com/", "main", "main",
     Kind::Remote, Expect::Refused},
    {"OtherSiteOpenUrl", Build::Production, "plugin:opener|open_url", "https://example.com/", "main",
     "main", Kind::Remote, Expect::Refused},
    // The shell's own content origin.
    {"ContentScheme", Build::Production, "plugin:window|title", "quorvane://localhost/index.html",
     "main", "main", Kind::Local, Expect::Allowed},
    {"ContentSchemeOtherHost", Build::Production, "plugin:window|title", "quorvane://evil.example/",
     "main", "main", Kind::Remote, Expect::Refused},
    {"ContentSchemeWithAPort", Build::Production, "plugin:window|title", "quorvane://localhost:1/",
     "main", "main", Kind::Remote, Expect::Refused},
    {"ContentSchemeWithUserInfo", Build::Production, "plugin:window|title",
     "quorvane://evil:x@localhost/", "main", "main", Kind::Remote, Expect::Refused},
    // Windows: only `main`; webviews have no patterns, so the window decides.
    {"OtherWindow", Build::Production, "plugin:window|title", kProd, "settings", "settings", Kind::Local,
     Expect::Refused},
    {"OtherWindowMainWebview", Build::Production, "plugin:window|title", kProd, "other", "main",
     Kind::Local, Expect::Refused},
    {"MainWindowOtherWebview", Build::Production, "plugin:window|title", kProd, "main", "other",
     Kind::Local, Expect::Allowed},
    {"WindowLabelCase", Build::Production, "plugin:window|title", kProd, "Main", "Main", Kind::Local,
     Expect::Refused},
    {"WindowLabelBlank", Build::Production, "plugin:window|title", kProd, "main ", "main ", Kind::Local,
     Expect::Refused},
    {"OtherWindowRemote", Build::Production, "plugin:window|title", "http://localhost:3456/", "other",
     "other", Kind::Remote, Expect::Refused},
    // open_url carries scope 1 from every granted page.
    {"OpenUrlLocal", Build::Production, "plugin:opener|open_url", kProd, "main", "main", Kind::Local,
     Expect::Allowed, Scoped::OpenUrl},
    {"OpenUrlPreview", Build::Production, "plugin:opener|open_url",
     "https://quorvane-pr-3.hosting.example/", "main", "main", Kind::Remote, Expect::Allowed,
     Scoped::OpenUrl},
    {"OpenUrlLoopback", Build::Production, "plugin:opener|open_url", "http://localhost:3000/", "main",
     "main", Kind::Remote, Expect::Allowed, Scoped::OpenUrl},
    {"OpenUrlOtherWindow", Build::Production, "plugin:opener|open_url", kProd, "other", "other",
     Kind::Local, Expect::Refused},
    // Not subject to the check: application commands and the channel-fetch command.
    {"AppCommandFromOtherSite", Build::Production, "open_settings", "https://example.com/", "other",
     "other", Kind::Remote, Expect::Allowed},
    {"AppCommandLookingLikeModule", Build::Production, "plugin", "https://example.com/", "other",
     "other", Kind::Remote, Expect::Allowed},
    {"ChannelFetchFromOtherSite", Build::Production, kChannelFetch, "https://example.com/", "other",
     "other", Kind::Remote, Expect::Allowed},
    {"ChannelModuleOtherCommand", Build::Production, "plugin:__QUORVANE_CHANNEL__|other", kProd, "main",
     "main", Kind::Local, Expect::Refused},
};

class Calls : public testing::TestWithParam<CallCase> {};

TEST_P(Calls, AreAllowedOrRefused) {
  const CallCase& c = GetParam();
  const Policy& policy = baked(c.build);
  const CallOrigin origin = policy.call_origin(url(c.page));
  EXPECT_EQ(origin.kind, c.origin);
  const auto scopes = policy.check(AccessQuery{c.command, c.window, c.webview, origin});
  ASSERT_EQ(scopes.has_value(), c.expect == Expect::Allowed);
  if (!scopes) return;
  if (c.scoped == Scoped::OpenUrl) {
    EXPECT_EQ(scopes->allow, kOpenUrlAllow);
  } else {
    EXPECT_TRUE(scopes->allow.empty());
  }
  EXPECT_TRUE(scopes->deny.empty());
}

INSTANTIATE_TEST_SUITE_P(Policy, Calls, testing::ValuesIn(kCallCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The policy is only read after it is built: checks on several threads at once answer as
// they do on one (the lock around it is the bridge's).
TEST(PolicyThreads, ConcurrentChecksAgree) {
  std::vector<CallOrigin> origins;
  for (const CallCase& c : kCallCases) origins.push_back(baked(c.build).call_origin(url(c.page)));
  std::vector<std::string> wrong(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (std::size_t i = 0; i < std::size(kCallCases); ++i) {
          const CallCase& c = kCallCases[i];
          const bool allowed =
              baked(c.build).check(AccessQuery{c.command, c.window, c.webview, origins[i]}).has_value();
          if (allowed != (c.expect == Expect::Allowed)) wrong[t] = c.name;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<std::string>(4));
}

// --- Origins a remote site could present -------------------------------------------------

struct HostileCase {
  const char* name;
  const char* page;
  const char* parsed_host;  // what the URL parser makes of the host
  Expect expect;
};

const HostileCase kHostileCases[] = {
    // Userinfo: everything before "@" is the user name; the host is what follows.
    {"Userinfo", "https://app.quorvane.example@evil.example", "evil.example", Expect::Refused},
    {"UserinfoWithPort", "https://app.quorvane.example:443@evil.example/", "evil.example",
     Expect::Refused},
    {"ContentSchemeUserinfo", "quorvane://localhost@evil.example/", "evil.example", Expect::Refused},
    // Look-alike suffixes and prefixes are other hosts.
    {"LookAlikeSuffix", "https://app.quorvane.example.evil.example/",
     "app.quorvane.example.evil.example", Expect::Refused},
    {"LookAlikePrefix", "https://evilapp.quorvane.example/", "evilapp.quorvane.example",
     Expect::Refused},
    {"ProductionHostInPath", "https://evil.example/app.quorvane.example", "evil.example",
     Expect::Refused},
    {"ProductionHostInQuery", "https://evil.example/?https://app.quorvane.example/", "evil.example",
     Expect::Refused},
    // A trailing dot is kept, so the host differs from the configured one.
    {"TrailingDot", "https://app.quorvane.example./", "app.quorvane.example.", Expect::Refused},
    {"LoopbackTrailingDot", "http://localhost.:3456/", "localhost.", Expect::Refused},
    // IPv6 and IPv4 forms of the loopback interface are not its host name.
    {"Ipv6Loopback", "http://[::1]:3456/", "[::1]", Expect::Refused},
    {"Ipv4MappedIpv6", "http://[::ffff:127.0.0.1]:3456/", "[::ffff:7f00:1]", Expect::Refused},
    {"Ipv4Hex", "http://0x7f.1:3456/", "127.0.0.1", Expect::Refused},
    // Percent-encoding is decoded before the host is compared.
    {"EncodedDotSuffix", "https://app.quorvane.example%2Eevil.example/",
     "app.quorvane.example.evil.example", Expect::Refused},
    // IDN look-alikes become punycode and differ.
    {"CyrillicA", "https://\xD0\xB0pp.quorvane.example/", "xn--pp-6kc.quorvane.example",
     Expect::Refused},
    {"PunycodeLookAlike", "https://xn--pp-6kc.quorvane.example/", "xn--pp-6kc.quorvane.example",
     Expect::Refused},
    {"CyrillicPreview", "https://quorvane-1.hosting.\xD0\xB5xample/",
     "quorvane-1.hosting.xn--xample-2of", Expect::Refused},
    // Other schemes that carry the production host inside them.
    {"BlobOfProduction", "blob:https://app.quorvane.example/1234", "", Expect::Refused},
    {"DataUrl", "data:text/html,app.quorvane.example", "", Expect::Refused},
    {"FileUrl", "file:///app.quorvane.example/", "", Expect::Refused},
    // An explicit port 0 is another origin than the one without a port.
    {"PortZero", "https://app.quorvane.example:0/", "app.quorvane.example", Expect::Refused},
    {"ProviderAliasPortZero", "https://quorvane.hosting.example:0/", "quorvane.hosting.example",
     Expect::Refused},
    {"PreviewPortZero", "https://quorvane-git-main-team.hosting.example:0/sorvik",
     "quorvane-git-main-team.hosting.example", Expect::Refused},
    // These spellings name the production host itself; the parser canonicalises them to
    // it, so they reach the same server and are the same origin, not a different site.
    {"UpperCaseIsTheSameHost", "https://APP.QUORVANE.EXAMPLE/", "app.quorvane.example", Expect::Allowed},
    {"EncodedDotIsTheSameHost", "https://app%2Equorvane.example/", "app.quorvane.example",
     Expect::Allowed},
    {"FullwidthIsTheSameHost", "https://\xEF\xBD\x81\xEF\xBD\x90\xEF\xBD\x90.quorvane.example/",
     "app.quorvane.example", Expect::Allowed},
};

class HostileOrigins : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileOrigins, AreNotLetIn) {
  const HostileCase& c = GetParam();
  const Policy& policy = baked(Build::Production);
  const Url page = url(c.page);
  EXPECT_EQ(page.hostname(), c.parsed_host);
  const CallOrigin origin = policy.call_origin(page);
  for (const char* command : {"plugin:window|title", "plugin:opener|open_url"}) {
    const auto scopes = policy.check(AccessQuery{command, "main", "main", origin});
    EXPECT_EQ(scopes.has_value(), c.expect == Expect::Allowed) << command;
  }
}

INSTANTIATE_TEST_SUITE_P(Policy, HostileOrigins, testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Resolving: the matched grants -----------------------------------------------------------

struct ResolveCase {
  const char* name;
  const char* page;
  Kind origin;           // given, not computed: a production page also matches R1
  std::uint64_t grants;  // bit i: grant i (0 local, 1..5 R1..R5)
};

const ResolveCase kResolveCases[] = {
    {"LocalMatchesTheLocalGrant", "https://app.quorvane.example/", Kind::Local, 0b000001},
    {"ProductionAsRemoteMatchesR1", "https://app.quorvane.example/x", Kind::Remote, 0b000010},
    {"AliasMatchesR2", "https://quorvane.hosting.example/", Kind::Remote, 0b000100},
    {"PreviewMatchesR3", "https://quorvane-7.hosting.example/", Kind::Remote, 0b001000},
    {"Loopback3456MatchesR4", "http://localhost:3456/", Kind::Remote, 0b010000},
    {"Loopback3000MatchesR5", "http://localhost:3000/", Kind::Remote, 0b100000},
    {"OtherMatchesNothing", "https://example.com/", Kind::Remote, 0},
};

class Resolve : public testing::TestWithParam<ResolveCase> {};

TEST_P(Resolve, ReturnsTheMatchedGrantsInTableOrder) {
  const ResolveCase& c = GetParam();
  const Policy& policy = baked(Build::Production);
  const CallOrigin origin{c.origin, url(c.page)};
  const auto resolution = policy.resolve(AccessQuery{"plugin:window|title", "main", "main", origin});
  if (c.grants == 0) {
    EXPECT_FALSE(resolution.has_value());
    return;
  }
  ASSERT_TRUE(resolution.has_value());
  EXPECT_EQ(resolution->mask(), c.grants);
  const auto grants = resolution->grants();
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0]->context == Policy::ContextKind::Local, c.origin == Kind::Local);
}

INSTANTIATE_TEST_SUITE_P(Policy, Resolve, testing::ValuesIn(kResolveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The table itself ----------------------------------------------------------------------

TEST(BakedPolicy, GrantsExactlyTheListedCommands) {
  // Which commands the table lists is held against the registered commands in
  // tests/shell/command_registry_test.cpp; here, that the policy keeps every row, and no other.
  std::vector<std::string> expected;
  for (const auto& [identifier, grants] :
       baked_policy_data(settings_for("https://app.quorvane.example/")).allowed)
    expected.push_back(identifier);
  std::sort(expected.begin(), expected.end());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(std::adjacent_find(expected.begin(), expected.end()), expected.end());
  std::vector<std::string> actual;
  for (const auto& [identifier, grants] : baked(Build::Production).allowed())
    actual.push_back(identifier);
  EXPECT_EQ(actual, expected);  // the map is ordered
}

TEST(BakedPolicy, EveryCommandHasTheSixGrantsInOrder) {
  const std::vector<std::string> remote = {"https://app.quorvane.example/*",
                                           "https://quorvane.hosting.example/*",
                                           "https://quorvane-*.hosting.example/*",
                                           "http://localhost:3456/*", "http://localhost:3000/*"};
  EXPECT_EQ(baked_remote_patterns(settings_for("https://app.quorvane.example/")), remote);
  for (const auto& [identifier, grants] : baked(Build::Production).allowed()) {
    SCOPED_TRACE(identifier);
    ASSERT_EQ(grants.size(), 6u);
    const std::optional<std::uint64_t> scope =
        identifier == "plugin:opener|open_url" ? std::optional<std::uint64_t>(1) : std::nullopt;
    for (std::size_t i = 0; i < grants.size(); ++i) {
      const Policy::Grant& grant = grants[i];
      EXPECT_EQ(grant.context, i == 0 ? Policy::ContextKind::Local : Policy::ContextKind::Remote);
      EXPECT_EQ(grant.url_text, i == 0 ? "" : remote[i - 1]);
      EXPECT_EQ(grant.url != nullptr, i != 0);
      ASSERT_EQ(grant.windows.size(), 1u);
      EXPECT_EQ(grant.windows[0].glob.pattern(), "main");
      EXPECT_TRUE(grant.windows[0].is_literal);
      EXPECT_TRUE(grant.webviews.empty());
      EXPECT_EQ(grant.scope, scope);
    }
  }
}

TEST(BakedPolicy, CompilesEachRemotePatternOnce) {
  // Every identifier writes the same five patterns; each text is one compiled pattern that
  // all of them share.
  const auto& allowed = baked(Build::Production).allowed();
  const Policy::GrantList& first = allowed.begin()->second;
  for (const auto& [identifier, grants] : allowed) {
    SCOPED_TRACE(identifier);
    ASSERT_EQ(grants.size(), first.size());
    for (std::size_t i = 1; i < grants.size(); ++i) EXPECT_EQ(grants[i].url, first[i].url);
  }
  for (std::size_t i = 2; i < first.size(); ++i) EXPECT_NE(first[i].url, first[i - 1].url);
}

TEST(BakedPolicy, HasOneScopeAndNothingElse) {
  const Policy& policy = baked(Build::Production);
  ASSERT_EQ(policy.command_scopes().size(), 1u);
  const Scope& scope = policy.command_scopes().at(1);
  EXPECT_EQ(scope.allow, kOpenUrlAllow);
  EXPECT_EQ(nlohmann::json(scope.allow).dump(), R"([{"url":"https://*"},{"url":"http://*"}])");
  EXPECT_TRUE(scope.deny.empty());
  EXPECT_TRUE(policy.denied().empty());
  EXPECT_TRUE(policy.module_scopes().empty());
  EXPECT_FALSE(policy.is_checked("greet"));
}

TEST(BakedPolicy, RefusesHostSettingsThatAreNotHosts) {
  // A setting that would change the pattern's shape fails instead.
  for (const char* host : {"app.quorvane.example/evil", "evil.example@app", "a b", "x?y", "x#y", "x:1",
                           "*.example", "", "x\\y"}) {
    for (std::string PolicySettings::*field :
         {&PolicySettings::production_host, &PolicySettings::deployment_name,
          &PolicySettings::provider_domain, &PolicySettings::loopback_host}) {
      PolicySettings settings = settings_for("https://app.quorvane.example/");
      settings.*field = host;
      EXPECT_FALSE(make_baked_policy(settings).has_value()) << host;
    }
  }
}

TEST(BakedPolicy, TakesAnIpv6LoopbackHost) {
  PolicySettings settings = settings_for("https://app.quorvane.example/");
  settings.loopback_host = "[::1]";
  auto policy = make_baked_policy(settings);
  ASSERT_TRUE(policy.has_value()) << policy.error().message;
  const CallOrigin origin = policy->call_origin(url("http://[::1]:3456/"));
  EXPECT_TRUE(policy->check(AccessQuery{"plugin:window|title", "main", "main", origin}).has_value());
}

TEST(Refusal, NamesTheIdentifierAsSent) {
  EXPECT_EQ(refusal_message("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
  EXPECT_EQ(refusal_message("plugin:window|title "), "Command plugin:window|title  not allowed by ACL");
}

// --- Policies other than the baked one ---------------------------------------------------------

OriginSettings test_origins() {
  return OriginSettings{"quorvane", "localhost", "https://app.example/", {"extra"}, kChannelFetch};
}

TEST(PolicyData, AppCommandFlagMakesAppCommandsChecked) {
  PolicyData data;
  data.allowed.push_back({"open_settings", {GrantData{std::nullopt, {"main"}, {}, std::nullopt}}});
  data.check_app_commands = true;
  auto policy = Policy::create(std::move(data), test_origins());
  ASSERT_TRUE(policy.has_value()) << policy.error().message;
  EXPECT_TRUE(policy->is_checked("open_settings"));
  const CallOrigin local = policy->call_origin(url("https://app.example/"));
  EXPECT_TRUE(policy->check(AccessQuery{"open_settings", "main", "main", local}).has_value());
  EXPECT_FALSE(policy->check(AccessQuery{"other", "main", "main", local}).has_value());
  EXPECT_TRUE(policy->check(AccessQuery{kChannelFetch, "x", "x", local}).has_value());
}

TEST(PolicyData, AdditionalContentSchemeIsLocal) {
  auto policy = Policy::create(PolicyData{}, test_origins());
  ASSERT_TRUE(policy.has_value());
  EXPECT_EQ(policy->call_origin(url("extra://anything/")).kind, Kind::Local);
  EXPECT_EQ(policy->call_origin(url("https://app.example:444/")).kind, Kind::Remote);
}

// The shell's content origin is its scheme and the loopback host exactly: a port or user info
// makes another address, which must not pass for the origin the policy grants everything.
TEST(PolicyData, ContentOriginIsMatchedExactly) {
  auto policy = Policy::create(PolicyData{}, test_origins());
  ASSERT_TRUE(policy.has_value());
  EXPECT_EQ(policy->call_origin(url("quorvane://localhost/")).kind, Kind::Local);
  EXPECT_EQ(policy->call_origin(url("quorvane://localhost/a/b?c#d")).kind, Kind::Local);
  EXPECT_EQ(policy->call_origin(url("quorvane://localhost:8080/")).kind, Kind::Remote);
  EXPECT_EQ(policy->call_origin(url("quorvane://user@localhost/")).kind, Kind::Remote);
  EXPECT_EQ(policy->call_origin(url("quorvane://:secret@localhost/")).kind, Kind::Remote);
  EXPECT_EQ(policy->call_origin(url("quorvane://localhost.evil.example/")).kind, Kind::Remote);
}

TEST(PolicyData, DeniedTableAndModuleScopesApply) {
  PolicyData data;
  const GrantData any{"https://*", {"*"}, {"*"}, 7};
  data.allowed.push_back({"plugin:m|a", {any, any}});
  data.allowed.push_back({"plugin:m|b", {any}});
  data.denied.push_back({"plugin:m|b", {any}});
  data.command_scopes[7] = Scope{{"seven"}, {"not"}};
  data.module_scopes["m"] = Scope{{"module"}, {}};
  auto policy = Policy::create(std::move(data), test_origins());
  ASSERT_TRUE(policy.has_value()) << policy.error().message;
  const CallOrigin remote = policy->call_origin(url("https://elsewhere.example/"));
  const auto scopes = policy->check(AccessQuery{"plugin:m|a", "w", "v", remote});
  ASSERT_TRUE(scopes.has_value());
  // Both grants match: their scopes in table order, then the module's.
  EXPECT_EQ(scopes->allow, (std::vector<nlohmann::json>{"seven", "seven", "module"}));
  EXPECT_EQ(scopes->deny, (std::vector<nlohmann::json>{"not", "not"}));
  EXPECT_FALSE(policy->check(AccessQuery{"plugin:m|b", "w", "v", remote}).has_value());
}

struct BadPolicyCase {
  const char* name;
  GrantData grant;
};

const BadPolicyCase kBadPolicyCases[] = {
    {"UrlPatternDoesNotCompile", {"https://example.com/:", {"main"}, {}, std::nullopt}},
    {"UrlPatternWithoutProtocol", {"/just/a/path", {"main"}, {}, std::nullopt}},
    {"UnsupportedRegexp", {"https://example.com/(a(?=b))", {"main"}, {}, std::nullopt}},
    {"WindowGlobDoesNotCompile", {std::nullopt, {"[main"}, {}, std::nullopt}},
    {"WebviewGlobDoesNotCompile", {std::nullopt, {"main"}, {"ma\\"}, std::nullopt}},
    {"ScopeDoesNotExist", {std::nullopt, {"main"}, {}, 2}},
};

class BadPolicies : public testing::TestWithParam<BadPolicyCase> {};

TEST_P(BadPolicies, FailToBuild) {
  PolicyData data;
  data.allowed.push_back({"plugin:m|a", {GetParam().grant}});
  EXPECT_FALSE(Policy::create(std::move(data), test_origins()).has_value());
}

INSTANTIATE_TEST_SUITE_P(Policy, BadPolicies, testing::ValuesIn(kBadPolicyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PolicyData, EmptyGrantListFailsToBuild) {
  PolicyData data;
  data.allowed.push_back({"plugin:m|a", {}});
  EXPECT_FALSE(Policy::create(std::move(data), test_origins()).has_value());
}

// --- The three defaults of a remote pattern ---------------------------------------------------

struct DefaultsCase {
  const char* name;
  const char* pattern;
  const char* page;
  bool matches;
};

const DefaultsCase kDefaultsCases[] = {
    {"NoPathIsAnyPath", "https://example.com", "https://example.com/a/b?c#d", true},
    {"SlashPathIsAnyPath", "https://example.com/", "https://example.com/a/b", true},
    {"EmptySearchIsAnySearch", "https://example.com/a?", "https://example.com/a?x=1", true},
    {"EmptyHashIsAnyHash", "https://example.com/a#", "https://example.com/a#x", true},
    {"GivenPathStays", "https://example.com/a", "https://example.com/b", false},
    {"GivenSearchStays", "https://example.com/a?x=1", "https://example.com/a?x=2", false},
    {"GivenHashStays", "https://example.com/a#top", "https://example.com/a#end", false},
    {"HostStillExact", "https://example.com/", "https://example.org/", false},
};

class RemoteDefaults : public testing::TestWithParam<DefaultsCase> {};

TEST_P(RemoteDefaults, Apply) {
  auto pattern = compile_remote_pattern(GetParam().pattern);
  ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
  EXPECT_EQ(pattern->test(url(GetParam().page)), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(Policy, RemoteDefaults, testing::ValuesIn(kDefaultsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bridge::acl
