// The link-click script in the real engine with real clicks (xdotool): which clicks go to the
// system opener (recorded), which navigate the window, and which leave everything as it is.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/services/page/services_engine.h"

namespace services::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

enum class Outcome { Opens, Navigates, Stays };

struct LinkCase {
  const char* name;
  std::string content;             // holds the clicked element #hit
  std::vector<std::string> click;  // xdotool words after the pointer is over #hit
  Outcome outcome;
  std::string opened = "";  // the recorded argument when it opens
  // Whether the page's own window listener (registered after the script's) saw the click
  // cancelled; null when it saw no click at all.
  json prevented = nullptr;
};

// The clicked element covers the page's top-left 400 x 200 pixels.
const std::string kHit =
    " id=hit style='display:block;position:absolute;left:0;top:0;width:400px;height:200px'";

std::string anchor(const std::string& attributes, const std::string& inner = "link") {
  return "<a" + kHit + " " + attributes + ">" + inner + "</a>";
}

const std::vector<std::string> kPrimary = {"click", "1"};

const LinkCase kLinks[] = {
    {"PlainClickNavigates", anchor("href='/second'"), kPrimary, Outcome::Navigates, "", false},
    {"BlankHttpsOpens", anchor("href='https://example.com/a?b=1#c' target=_blank"), kPrimary,
     Outcome::Opens, "https://example.com/a?b=1#c", true},
    {"BlankHttpOpens", anchor("href='http://example.org/' target=_blank"), kPrimary, Outcome::Opens,
     "http://example.org/", true},
    {"SentAsTheParsersText", anchor("href='HTTPS://Example.COM/a b' target=_blank"), kPrimary,
     Outcome::Opens, "https://example.com/a%20b", true},
    {"ShiftClickOpens",
     anchor("href='https://example.com/shift'"),
     {"keydown", "shift", "click", "1", "keyup", "shift"},
     Outcome::Opens,
     "https://example.com/shift",
     true},
    {"ControlClickOpens",
     anchor("href='https://example.com/ctrl'"),
     {"keydown", "ctrl", "click", "1", "keyup", "ctrl"},
     Outcome::Opens,
     "https://example.com/ctrl",
     true},
    {"MiddleClickNever",
     anchor("href='https://example.com/' target=_blank"),
     {"click", "2"},
     Outcome::Stays},
    {"RightClickNever",
     anchor("href='https://example.com/' target=_blank"),
     {"click", "3", "key", "Escape"},
     Outcome::Stays},
    {"AltClickNever",
     anchor("href='https://example.com/' target=_blank"),
     {"keydown", "alt", "click", "1", "keyup", "alt"},
     Outcome::Stays,
     "",
     false},
    {"SpanInsideTheAnchor",
     "<a href='https://example.com/span' target=_blank><span" + kHit + ">inner</span></a>", kPrimary,
     Outcome::Opens, "https://example.com/span", true},
    {"AnchorInsideAnOpenShadowRoot",
     "<div id=host></div><script>host.attachShadow({mode:'open'}).innerHTML = \"" +
         anchor("href='https://example.com/shadow' target=_blank") + "\";</script>",
     kPrimary, Outcome::Opens, "https://example.com/shadow", true},
    {"NoHref", anchor("target=_blank"), kPrimary, Outcome::Stays, "", false},
    {"EmptyHref", anchor("href='' target=_blank"), kPrimary, Outcome::Stays, "", false},
    {"CapitalisedBlankIsNotBlank", anchor("href='https://example.com/' target=_Blank"), kPrimary,
     Outcome::Stays, "", false},
    {"JavascriptUntouched", anchor("href='javascript:void 0' target=_blank"), kPrimary, Outcome::Stays,
     "", false},
    {"FileUntouched", anchor("href='file:///etc/hostname' target=_blank"), kPrimary, Outcome::Stays, "",
     false},
    {"DataUntouched", anchor("href='data:text/plain,hello' target=_blank"), kPrimary, Outcome::Stays, "",
     false},
    {"BlobUntouched",
     anchor("target=_blank") + "<script>hit.href = URL.createObjectURL(new Blob(['x']));</script>",
     kPrimary, Outcome::Stays, "", false},
    {"PageListenerOnTheLinkWins",
     anchor("href='https://example.com/' target=_blank onclick='event.preventDefault()'"), kPrimary,
     Outcome::Stays, "", true},
    {"PageWindowListenerIsTooLate",
     anchor("href='https://example.com/late' target=_blank") +
         "<script>addEventListener('click', e => e.preventDefault());</script>",
     kPrimary, Outcome::Opens, "https://example.com/late", true},
    {"MailtoCancelledThenRefused", anchor("href='mailto:someone@example.com' target=_blank"), kPrimary,
     Outcome::Stays, "", true},
    {"TelCancelledThenRefused", anchor("href='tel:+41000000' target=_blank"), kPrimary, Outcome::Stays,
     "", true},
};

class LinkClick : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkClick, OpensNavigatesOrStays) {
  const LinkCase& test = GetParam();
  ServicesPage run;
  // The page's own window listener comes after the script's: it sees what the script did.
  run.pages["/index.html"] = {page(test.content,
                                   "<script>window.seen = [];"
                                   "addEventListener('click', e => seen.push(e.defaultPrevented));"
                                   "</script>"),
                              {}};
  run.pages["/second"] = {page("second"), {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer& server,
              const RecordingFolder& recorder) {
    const std::string start = server.url("/index.html");
    session.pump(200ms);
    std::vector<std::string> input = {"mousemove", "--sync", "300", "400",
                                      "mousemove", "--sync", "100", "100"};
    input.insert(input.end(), test.click.begin(), test.click.end());
    ASSERT_TRUE(session.xdotool(input));

    switch (test.outcome) {
      case Outcome::Opens: {
        // Waited for with the loop running: the call reaches the bridge through it.
        EXPECT_TRUE(session.wait_until([&] { return !recorder.records().empty(); }, 10s));
        auto records = recorder.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].arguments, std::vector<std::string>{test.opened});
        session.pump(300ms);
        EXPECT_EQ(session.webview().url(), start);
        break;
      }
      case Outcome::Navigates:
        EXPECT_TRUE(session.wait_for_load(server.url("/second")));
        EXPECT_EQ(recorder.records().size(), 0u);
        return;
      case Outcome::Stays:
        session.pump(800ms);
        EXPECT_EQ(recorder.records().size(), 0u);
        EXPECT_EQ(session.webview().url(), start);
        break;
    }
    // No second window, whatever the engine asked for.
    EXPECT_EQ(session.app().windows().size(), 1u);
    auto seen = session.eval("seen");
    ASSERT_TRUE(seen.ok) << seen.error;
    json expected = test.prevented.is_null() ? json::array() : json::array({test.prevented});
    EXPECT_EQ(json::parse(seen.json), expected);
  });
}

INSTANTIATE_TEST_SUITE_P(Links, LinkClick, ::testing::ValuesIn(kLinks),
                         [](const auto& i) { return std::string(i.param.name); });

// A click that page code makes (link.click(), a dispatched event) is no user's: the script
// leaves it alone, whatever it asks for, so a page cannot open browsers with no user action.
// (Under Xvfb no key makes WebKitGTK report metaKey: Super is not Meta to it, and Meta_L shares
// Alt's key and modifier; a real Command-click cannot be made here, and a dispatched one is
// left alone as untrusted before its Meta key is read.)
struct ScriptedCase {
  const char* name;
  const char* link;   // the anchor's attributes
  const char* click;  // page code that clicks #hit
};

const ScriptedCase kScripted[] = {
    {"ClickMethodOnABlankLink", "href='https://example.com/blank' target=_blank", "hit.click()"},
    {"DispatchedControlClick", "href='https://example.com/ctrl'",
     "hit.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, composed: true, button: 0, "
     "ctrlKey: true}))"},
    {"DispatchedMetaClick", "href='https://example.com/meta' target=_blank",
     "hit.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, composed: true, button: 0, "
     "metaKey: true}))"},
    {"ManyClicksInALoop", "href='https://example.com/loop' target=_blank",
     "for (let i = 0; i < 50; i++) hit.click()"},
};

class ScriptedClick : public ::testing::TestWithParam<ScriptedCase> {};

TEST_P(ScriptedClick, IsNeverTaken) {
  ServicesPage run;
  // The page's own listener comes after the script's: it sees whether the script cancelled.
  run.pages["/index.html"] = {page(anchor(GetParam().link),
                                   "<script>window.seen = [];"
                                   "addEventListener('click', e => {"
                                   "seen.push(e.defaultPrevented); e.preventDefault(); });"
                                   "</script>"),
                              {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer& server,
              const RecordingFolder& recorder) {
    auto clicked = session.eval(GetParam().click);
    ASSERT_TRUE(clicked.ok) << clicked.error;
    session.pump(1000ms);
    EXPECT_EQ(recorder.records().size(), 0u);
    EXPECT_EQ(session.webview().url(), server.url("/index.html"));
    auto seen = session.eval("seen.every(prevented => !prevented) && seen.length > 0");
    ASSERT_TRUE(seen.ok) << seen.error;
    EXPECT_EQ(seen.json, "true");
  });
}

INSTANTIATE_TEST_SUITE_P(Links, ScriptedClick, ::testing::ValuesIn(kScripted),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace services::testing
