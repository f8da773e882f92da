// The opener module: its reading of the policy's scope values, and open_url through the
// bridge on the headless backend with the recording program as the system opener.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/opener/opener_module.h"
#include "services/opener/scope.h"
#include "tests/bridge/native/harness.h"
#include "tests/services/recording.h"

namespace services::opener {
namespace {

using nlohmann::json;
using testing::RecordingFolder;

// One scope entry judged against one call: `with` is the application the call names, and nullopt
// stands for a call that names none.
struct MatchCase {
  const char* name;
  json entry;
  std::string url;
  std::optional<std::string> with;
  bool matches;
};

const MatchCase kMatches[] = {
    {"HttpsPrefix", {{"url", "https://*"}}, "https://example.com/a?b#c", std::nullopt, true},
    {"CaseSensitive", {{"url", "https://*"}}, "HTTPS://example.com/", std::nullopt, false},
    {"WholeText", {{"url", "https://example.com"}}, "https://example.com/", std::nullopt, false},
    {"StarCrossesSlashes", {{"url", "https://*.org/*"}}, "https://a.b.org/c/d", std::nullopt, true},
    {"QuestionMarkOneCharacter", {{"url", "tel:+4?"}}, "tel:+41", std::nullopt, true},
    {"NegatedSet", {{"url", "http[!s]://*"}}, "https://x", std::nullopt, false},
    {"NoRuleRefusesNamedApp", {{"url", "https://*"}}, "https://x/", "firefox", false},
    {"NullRuleRefusesNamedApp",
     {{"url", "https://*"}, {"app", nullptr}},
     "https://x/",
     "firefox",
     false},
    {"TrueAdmitsNamedApp", {{"url", "https://*"}, {"app", true}}, "https://x/", "firefox", true},
    {"TrueAdmitsNoApp", {{"url", "https://*"}, {"app", true}}, "https://x/", std::nullopt, true},
    {"FalseAdmitsNothing", {{"url", "https://*"}, {"app", false}}, "https://x/", std::nullopt, false},
    {"NamedAdmitsThatApp", {{"url", "https://*"}, {"app", "firefox"}}, "https://x/", "firefox", true},
    {"NamedIsByteForByte", {{"url", "https://*"}, {"app", "firefox"}}, "https://x/", "Firefox", false},
    {"NamedRefusesNoApp", {{"url", "https://*"}, {"app", "firefox"}}, "https://x/", std::nullopt, false},
    {"PathEntryNeverMatchesAUrl", {{"path", "$HOME/*"}, {"app", true}}, "$HOME/x", std::nullopt, false},
    {"EmptyObjectIsAPathEntry", json::object(), "https://x/", std::nullopt, false},
};

class EntryMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(EntryMatch, MatchesOrNot) {
  // The raw JSON goes through the same decoding as a policy's entry, so a row checks decoding and
  // matching together. A failed decode ends the test here, before value() is read from a result
  // that holds an error.
  auto entry = decode_scope_entry(GetParam().entry);
  ASSERT_TRUE(entry.has_value()) << entry.error().message;
  EXPECT_EQ(entry_matches(entry.value(), GetParam().url, GetParam().with), GetParam().matches);
}

// GoogleTest appends each row's name to the test's name, so names must be unique within the table
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scope, EntryMatch, ::testing::ValuesIn(kMatches),
                         [](const auto& i) { return std::string(i.param.name); });

struct DecodeErrorCase {
  const char* name;
  json entry;
  // Only a fragment of the message, so the wording around it can change without touching the
  // table.
  std::string error_part;
};

// Each row breaks one thing. InvalidGlob leaves its [ unclosed, which has to fail while decoding
// rather than later as a pattern that quietly matches nothing.
const DecodeErrorCase kDecodeErrors[] = {
    {"InvalidGlob", {{"url", "https://[a"}}, "not a valid glob pattern"},
    {"NotAnObject", "https://*", "expected an object"},
    {"UrlNotAString", {{"url", 1}}, "`url` must be a string"},
    {"PathNotAString", {{"path", true}}, "`path` must be a string"},
    {"AppOfWrongType", {{"url", "https://*"}, {"app", 3}}, "`app` must be null"},
};

class EntryDecodeError : public ::testing::TestWithParam<DecodeErrorCase> {};

TEST_P(EntryDecodeError, NamesTheProblem) {
  auto entry = decode_scope_entry(GetParam().entry);
  ASSERT_FALSE(entry.has_value());
  // find returns npos when the fragment is absent, so anything else means the message names the
  // problem; the whole message is printed on failure.
  EXPECT_NE(entry.error().message.find(GetParam().error_part), std::string::npos)
      << entry.error().message;
}

INSTANTIATE_TEST_SUITE_P(Scope, EntryDecodeError, ::testing::ValuesIn(kDecodeErrors),
                         [](const auto& i) { return std::string(i.param.name); });

// ----- open_url through the bridge ----------------------------------------------------------

const Programs kRecording{QUORVANE_RECORDING_OPENER, QUORVANE_RECORDING_OPENER};

using bridge::testing::Answer;

// The bridge with the opener registered, the policy handing every call `scopes`.
struct OpenerDesk {
  // Programs and clock have defaults that suit most tests: the recorder in both roles, and real
  // time for the launch gate. A test of the launch bound passes its own clock, and a test of a
  // failing start its own programs.
  explicit OpenerDesk(bridge::acl::Scopes scopes, Programs programs = kRecording,
                      LaunchGate::Clock clock = std::chrono::steady_clock::now)
      : policy(std::move(scopes)),
        harness(policy, {},
                {std::make_shared<OpenerModule>(LinkClickHandling::On, std::move(programs),
                                                std::move(clock))}) {}

  // One call yields one answer, so front() is the answer to these arguments.
  Answer open(const json& arguments) { return open_each({arguments}).front(); }

  // One run of the program, the calls one after another.
  std::vector<Answer> open_each(const std::vector<json>& calls) {
    // The lambda appends through a reference in the order of the calls, so answers[i] belongs to
    // calls[i]; the test of the launch bound relies on that pairing.
    std::vector<Answer> answers;
    // All calls share one run and one opener module, so launches counted for an earlier call still
    // weigh on a later one. A run for each call would not test the bound in that way.
    harness.run([&](platform::headless::Controller& c) {
      for (const json& arguments : calls)
        answers.push_back(bridge::testing::call(c, "plugin:opener|open_url", arguments));
    });
    return answers;
  }

  // Members are initialised in the order they are declared, and the harness is built from the
  // policy, so policy has to stay above harness.
  bridge::testing::AllowAll policy;
  bridge::testing::Harness harness;
};

// The first list allows and the second, empty here, denies. Neither entry has an "app" rule, so
// any call that names an application is refused under these scopes.
const bridge::acl::Scopes kWeb{{{{"url", "https://*"}}, {{"url", "http://*"}}}, {}};

struct OpenCase {
  const char* name;
  bridge::acl::Scopes scopes;
  json arguments;
  std::string status;
  // Compared in full, except that a string ending in ": " is only the required beginning of the
  // reply.
  json reply;
  std::vector<std::string> launched;  // the recorded arguments; empty when nothing starts
};

// Both programs are the recorder, so the arguments alone show the route: a bare URL went to the
// opener, while "--", the application and the URL went to the launcher. The "--" ends the options,
// so an application called "--help" stays a name. CapitalScheme shows that the text as sent must
// match an allow entry, although the parser would lower its scheme. NulInUrl gives its length, 12,
// because a plain literal would end at the NUL after 10 characters.
const OpenCase kOpens[] = {
    {"Https", kWeb, {{"url", "https://example.com/x"}}, "ok", nullptr, {"https://example.com/x"}},
    {"Http", kWeb, {{"url", "http://example.com/"}}, "ok", nullptr, {"http://example.com/"}},
    {"NullWithIsNoApplication",
     kWeb,
     {{"url", "https://a/"}, {"with", nullptr}},
     "ok",
     nullptr,
     {"https://a/"}},
    {"Mailto",
     kWeb,
     {{"url", "mailto:a@example.com"}},
     "error",
     "Not allowed to open url mailto:a@example.com",
     {}},
    {"CapitalScheme",
     kWeb,
     {{"url", "HTTPS://example.com/"}},
     "error",
     "Not allowed to open url HTTPS://example.com/",
     {}},
    {"NamedAppRefused",
     kWeb,
     {{"url", "https://a/"}, {"with", "firefox"}},
     "error",
     "Not allowed to open url https://a/ with firefox",
     {}},
    {"InAppBrowserMustBeAllowed",
     kWeb,
     {{"url", "https://a/"}, {"with", "inAppBrowser"}},
     "error",
     "Not allowed to open url https://a/ with inAppBrowser",
     {}},
    {"EmptyAllowListRefuses",
     {},
     {{"url", "https://a/"}},
     "error",
     "Not allowed to open url https://a/",
     {}},
    {"DenyBeforeAllow",
     {{{{"url", "https://*"}}}, {{{"url", "https://bad.example/*"}}}},
     {{"url", "https://bad.example/x"}},
     "error",
     "Not allowed to open url https://bad.example/x",
     {}},
    {"DenyOfOtherUrlsLetsIn",
     {{{{"url", "https://*"}}}, {{{"url", "https://bad.example/*"}}}},
     {{"url", "https://good.example/"}},
     "ok",
     nullptr,
     {"https://good.example/"}},
    {"InAppBrowserIsTheDefaultHandler",
     {{{{"url", "https://*"}, {"app", "inAppBrowser"}}}, {}},
     {{"url", "https://a/"}, {"with", "inAppBrowser"}},
     "ok",
     nullptr,
     {"https://a/"}},
    {"NamedAppGoesToTheLauncher",
     {{{{"url", "https://*"}, {"app", true}}}, {}},
     {{"url", "https://a/"}, {"with", "firefox-esr"}},
     "ok",
     nullptr,
     {"--", "firefox-esr", "https://a/"}},
    {"NamedAppBeginningWithDash",
     {{{{"url", "*"}, {"app", true}}}, {}},
     {{"url", "https://a/-x"}, {"with", "--help"}},
     "ok",
     nullptr,
     {"--", "--help", "https://a/-x"}},
    // Admitted by the entries, but no URL: nothing the opener could be given.
    {"NoUrlAtAll",
     {{{{"url", "*"}}}, {}},
     {{"url", "--version"}},
     "error",
     "url --version is not a valid URL: ",
     {}},
    {"NoHost", kWeb, {{"url", "https://"}}, "error", "url https:// is not a valid URL: ", {}},
    // The parser's reading is judged as well: another spelling of a denied address is denied,
    // and the refusal quotes the text as sent.
    {"DeniedInAnotherSpelling",
     {{{{"url", "https://*"}}}, {{{"url", "https://bad.example/*"}}}},
     {{"url", "https://BAD.example/./x"}},
     "error",
     "Not allowed to open url https://BAD.example/./x",
     {}},
    {"DeniedBehindANewline",
     {{{{"url", "https://*"}}}, {{{"url", "https://bad.example/*"}}}},
     {{"url", "https://bad.exa\nmple/x"}},
     "error",
     "Not allowed to open url https://bad.exa\nmple/x",
     {}},
    {"RefusalQuotesTheTextAsSent",
     kWeb,
     {{"url", "ftp://a b\n/"}, {"with", "x\ny"}},
     "error",
     "Not allowed to open url ftp://a b\n/ with x\ny",
     {}},
    {"InvalidAllowEntry",
     {{{{"url", "https://[x"}}}, {}},
     {{"url", "https://a/"}},
     "error",
     "invalid opener scope entry {\"url\":\"https://[x\"}: `url` is not a valid glob pattern: ",
     {}},
    {"InvalidDenyEntry",
     {{{{"url", "https://*"}}}, {json(7)}},
     {{"url", "https://a/"}},
     "error",
     "invalid opener scope entry 7: expected an object with `url` or `path`",
     {}},
    // No program argument can carry a NUL; the parser's reading holds none.
    {"NulInUrl", kWeb, {{"url", std::string("https://a/\0b", 12)}}, "ok", nullptr, {"https://a/%00b"}},
    {"UrlMissing",
     kWeb,
     json::object(),
     "error",
     "invalid args `url` for command `open_url`: command open_url missing required key url",
     {}},
};

class OpenUrl : public ::testing::TestWithParam<OpenCase> {};

// The folder is declared before the desk and so is destroyed after it, which keeps it there for as
// long as the desk can start programs.
TEST_P(OpenUrl, RepliesAndLaunches) {
  RecordingFolder folder;
  OpenerDesk desk(GetParam().scopes);
  auto answer = desk.open(GetParam().arguments);
  EXPECT_EQ(answer.status, GetParam().status);
  if (GetParam().reply.is_string() && GetParam().reply.get<std::string>().ends_with(": "))
    EXPECT_TRUE(answer.value.is_string() &&
                answer.value.get<std::string>().starts_with(GetParam().reply.get<std::string>()))
        << answer.value;
  else
    EXPECT_EQ(answer.value, GetParam().reply);
  if (GetParam().launched.empty()) {
    EXPECT_EQ(folder.records().size(), 0u);
  } else {
    // The program runs detached and may write its record after the call has answered, so a launch
    // that is due is waited for.
    auto records = folder.wait_for(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].arguments, GetParam().launched);
  }
}

INSTANTIATE_TEST_SUITE_P(Opener, OpenUrl, ::testing::ValuesIn(kOpens),
                         [](const auto& i) { return std::string(i.param.name); });

// Whatever the text, the opener gets one argument, and never the text itself: the URL parser's
// serialisation of it, so that no newline, space or second address inside reaches the opener,
// and no shell reads it.
struct NastyCase {
  // `url` is what the page sends and `opened` is the one argument the opener must receive.
  const char* name;
  std::string url;
  std::string opened;
};

const NastyCase kNasty[] = {
    {"Spaces", "https://example.com/a b  c", "https://example.com/a%20b%20%20c"},
    {"Quotes", "https://example.com/'\"'\"'", "https://example.com/'%22'%22'"},
    {"Semicolon", "https://example.com/;rm -rf ~;", "https://example.com/;rm%20-rf%20~;"},
    {"CommandSubstitution", "https://example.com/$(touch /tmp/quorvane-pwned)",
     "https://example.com/$(touch%20/tmp/quorvane-pwned)"},
    {"Backticks", "https://example.com/`id`", "https://example.com/%60id%60"},
    {"Newlines", "https://example.com/a\nb\r\nc", "https://example.com/abc"},
    {"SecondAddressAfterANewline", "https://x\nfile:///notes.txt", "https://xfile///notes.txt"},
    {"SecondAddressAfterASpace", "https://x/ file:///notes.txt", "https://x/%20file:///notes.txt"},
    {"TrailingSpace", "https://example.com/ \t", "https://example.com/"},
    {"Glob", "https://example.com/*?[a]", "https://example.com/*?[a]"},
    {"NonAscii", "https://example.com/\xc3\xa4\xe2\x80\xae\xf0\x9f\x98\x80",
     "https://example.com/%C3%A4%E2%80%AE%F0%9F%98%80"},
    {"Long", "https://example.com/" + std::string(64 * 1024, 'x'),
     "https://example.com/" + std::string(64 * 1024, 'x')},
};

class NastyUrl : public ::testing::TestWithParam<NastyCase> {};

TEST_P(NastyUrl, ReachesTheOpenerAsTheParsersOneArgument) {
  RecordingFolder folder;
  OpenerDesk desk(kWeb);
  auto answer = desk.open({{"url", GetParam().url}});
  EXPECT_EQ(answer.status, "ok") << answer.value;
  auto records = folder.wait_for(1);
  ASSERT_EQ(records.size(), 1u);
  // Comparing the whole vector checks the count as well as the text: a URL split at a space would
  // arrive as two arguments and fail.
  EXPECT_EQ(records[0].arguments, std::vector<std::string>{GetParam().opened});
}

INSTANTIATE_TEST_SUITE_P(Opener, NastyUrl, ::testing::ValuesIn(kNasty),
                         [](const auto& i) { return std::string(i.param.name); });

// The opener reads a word that begins with "-" as an option; whatever asks for a launch, such
// a text is never handed to it.
TEST(LaunchFor, NeverHandsTheOpenerAnOption) {
  // launch_for is called directly because the bridge would never get this far: there "--version"
  // already fails as no valid URL, as the NoUrlAtAll row shows.
  auto launch = launch_for(kRecording, "--version", std::nullopt);
  ASSERT_FALSE(launch.has_value());
  EXPECT_EQ(launch.error(), "url --version begins with \"-\", which the opener would read as an option");
}

// A page that calls open_url in a loop starts a few programs, not one per call: past the bound
// the calls fail at once (nothing queues), and calls the policy refuses take no place under it.
TEST(OpenUrl, ALoopOfCallsStartsAFewProgramsAndTheRestFailAtOnce) {
  RecordingFolder folder;
  // The gate's clock stands still, so no launch ever grows old enough to free its place, and the
  // number opened is exact however slowly the machine runs.
  const auto still = std::chrono::steady_clock::now();
  OpenerDesk desk(kWeb, kRecording, [still] { return still; });
  // The three refused calls come first on purpose: if they took places under the bound, three
  // fewer of the later calls would open.
  std::vector<json> calls(3, {{"url", "mailto:x"}});
  // The bound has to lie below 20 for the busy reply to be seen at all.
  for (int i = 0; i < 20; ++i) calls.push_back({{"url", "https://example.com/" + std::to_string(i)}});
  auto answers = desk.open_each(calls);
  ASSERT_EQ(answers.size(), calls.size());
  std::size_t opened = 0;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (i < 3) {
      EXPECT_EQ(answers[i].value, "Not allowed to open url mailto:x");
    } else if (answers[i].status == "ok") {
      ++opened;
    } else {
      EXPECT_EQ(answers[i].status, "error");
      EXPECT_EQ(answers[i].value, kLaunchBusyError);
    }
  }
  EXPECT_EQ(opened, kMaxLaunchesPerSecond);
  // The records confirm the replies: an "ok" without a program behind it would leave fewer records
  // than `opened`.
  EXPECT_EQ(folder.wait_for(opened).size(), opened);
}

TEST(OpenUrl, AMissingOpenerIsTheSystemError) {
  // Neither path exists, so the start fails whichever program the call picks. The page must get
  // that failure as its reply, in the system's words, rather than an "ok" for a program that never
  // ran.
  OpenerDesk desk(kWeb, Programs{"/nonexistent/opener", "/nonexistent/launcher"});
  auto answer = desk.open({{"url", "https://example.com/"}});
  EXPECT_EQ(answer.status, "error");
  EXPECT_EQ(answer.value, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace services::opener
