// The web view's answers to navigations and responses in the real engine: what a page can make
// its window or a frame show.

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>

#include "tests/services/page/services_engine.h"

namespace services::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// What the window was sent to shows its text and posts to its parent when shown.
const char* kUpload =
    "<!doctype html><title>upload</title><body>UPLOADED"
    "<script>if (parent !== window) parent.postMessage('rendered', '*');</script></body>";

struct ResponseCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> headers;
  bool shown;
};

const ResponseCase kResponses[] = {
    {"NoDispositionIsShown", {}, true},
    {"InlineIsShown", {{"Content-Disposition", "inline; filename=\"a.html\""}}, true},
    {"AttachmentIsNotShown", {{"Content-Disposition", "attachment; filename=\"upload.html\""}}, false},
    {"AttachmentInCapitals", {{"Content-Disposition", "ATTACHMENT"}}, false},
    {"UnknownTypeIsAnAttachment", {{"Content-Disposition", "form-data; name=x"}}, false},
    {"TwoHeadersThatDisagree",
     {{"Content-Disposition", "inline"}, {"Content-Disposition", "attachment"}},
     false},
};

class ResponseShown : public ::testing::TestWithParam<ResponseCase> {};

// The names in the folder the engine saves downloads to when it is given none.
std::set<std::string> download_folder_names() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(folder ? folder : g_get_home_dir(), error))
    names.insert(entry.path().filename().string());
  return names;
}

// A response that asks to be saved is neither shown (in the granted origin, with the bridge
// answering) nor saved: the window stays on its page.
TEST_P(ResponseShown, InTheWindowOnlyWhenInline) {
  ServicesPage run;
  run.pages["/index.html"] = {page("start", "<title>start</title>"), {}};
  run.pages["/upload"] = {kUpload, GetParam().headers};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer& server,
              const RecordingFolder&) {
    const std::set<std::string> before = download_folder_names();
    ASSERT_TRUE(session.eval("location.href = '/upload'; true").ok);
    if (GetParam().shown) {
      EXPECT_TRUE(session.wait_for_load(server.url("/upload")));
      EXPECT_EQ(session.eval("document.title").json, "\"upload\"");
      return;
    }
    session.pump(1500ms);
    EXPECT_EQ(session.webview().url(), server.url("/index.html"));
    EXPECT_EQ(session.eval("document.title").json, "\"start\"");
    EXPECT_EQ(session.app().windows().size(), 1u);
    EXPECT_EQ(download_folder_names(), before) << "nothing is saved";
  });
}

// The same in a frame of the page's own origin, which could reach into the page.
TEST_P(ResponseShown, InAFrameOnlyWhenInline) {
  ServicesPage run;
  run.pages["/index.html"] = {page("<iframe id=frame src='/upload'></iframe>",
                                   "<script>window.reports = [];"
                                   "addEventListener('message', (e) => reports.push(e.data));</script>"),
                              {}};
  run.pages["/upload"] = {kUpload, GetParam().headers};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer&,
              const RecordingFolder&) {
    if (GetParam().shown) {
      EXPECT_TRUE(session.wait_until([&] { return session.eval("reports.length").json == "1"; }));
    } else {
      session.pump(1500ms);
      EXPECT_EQ(session.eval("reports.length").json, "0");
    }
    auto text = session.eval(
        "String(frame.contentDocument && frame.contentDocument.body && "
        "frame.contentDocument.body.textContent).includes('UPLOADED')");
    EXPECT_EQ(text.json, GetParam().shown ? "true" : "false");
  });
}

INSTANTIATE_TEST_SUITE_P(Navigation, ResponseShown, ::testing::ValuesIn(kResponses),
                         [](const auto& i) { return std::string(i.param.name); });

struct SchemeCase {
  const char* name;
  const char* address;
  bool followed;
};

const SchemeCase kSchemes[] = {
    // The shell's content origin, which the policy counts as local, and the bridge's scheme.
    {"ContentScheme", "quorvane://localhost/", false},
    {"ContentSchemeInCapitals", "QUORVANE://localhost/index.html", false},
    {"BridgeScheme", "ipc://localhost/plugin%3Aapp%7Cversion", false},
    // Another page of the site is still followed.
    {"SameSite", "/second", true},
};

class SchemeNavigation : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(SchemeNavigation, IntoTheShellsOwnSchemesIsRefused) {
  ServicesPage run;
  run.pages["/index.html"] = {page("start", "<title>start</title>"), {}};
  run.pages["/second"] = {page("second", "<title>second</title>"), {}};
  for (const char* how : {"location", "form"}) {
    SCOPED_TRACE(how);
    run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer& server,
                const RecordingFolder&) {
      const std::string address = json(GetParam().address).dump();
      const std::string navigate =
          std::string(how) == "location"
              ? "location.href = " + address + "; true"
              : "const f = document.createElement('form'); f.method = 'post'; f.action = " + address +
                    "; document.body.append(f); f.submit(); true";
      ASSERT_TRUE(session.eval(navigate).ok);
      if (GetParam().followed) {
        EXPECT_TRUE(session.wait_for_load(server.url("/second")));
        return;
      }
      session.pump(1500ms);
      EXPECT_EQ(session.webview().url(), server.url("/index.html"));
      EXPECT_EQ(session.eval("document.title").json, "\"start\"");
    });
  }
}

// The same for a frame of the page: it stays on its empty document. Shown, the shell's own
// origin would be another origin, whose document the page cannot read.
TEST_P(SchemeNavigation, OfAFrameIntoTheShellsOwnSchemesIsRefused) {
  ServicesPage run;
  run.pages["/index.html"] = {page("<iframe id=frame></iframe>", "<title>start</title>"), {}};
  run.pages["/second"] = {page("second", "<title>second</title>"), {}};
  run.run([&](tests::gtk::EngineSession& session, const bridge::testing::FixtureServer& server,
              const RecordingFolder&) {
    ASSERT_TRUE(session.eval("frame.src = " + json(GetParam().address).dump() + "; true").ok);
    const std::string shown = "frame.contentDocument ? frame.contentDocument.URL : 'another origin'";
    if (GetParam().followed) {
      EXPECT_TRUE(session.wait_until(
          [&] { return session.eval(shown).json == json(server.url("/second")).dump(); }));
      return;
    }
    session.pump(1500ms);
    EXPECT_EQ(session.eval(shown).json, "\"about:blank\"");
    EXPECT_EQ(session.webview().url(), server.url("/index.html"));
  });
}

INSTANTIATE_TEST_SUITE_P(Navigation, SchemeNavigation, ::testing::ValuesIn(kSchemes),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace services::testing
