// The context-menu rule, as the program runs it on the headless backend: which of the engine's
// entries stay, which become "open in browser" (through open_url's scope check for the page),
// and what picking one starts.

#include "services/context_menu/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/services/recording.h"
#include "tests/shell/test_support.h"

namespace shell {
namespace {

using platform::ContextMenuAction;
using A = platform::ContextMenuAction;
using platform::headless::Backend;
using platform::headless::Controller;
using services::ContextMenuRule;
using testing_support::desktop;
using testing_support::run_shell;

// "keep N" for an engine entry, the label for one of the program's own.
std::vector<std::string> shown(const std::vector<platform::ContextMenuEntry>& entries) {
  // Positions count the request's own items from 0, so "keep 3" names the fourth item asked for,
  // whatever was dropped before it.
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    // An entry that is neither kind makes std::get throw, so a new kind of entry fails the test
    // instead of slipping through without a label.
    if (const auto* kept = std::get_if<platform::KeepItem>(&entry))
      out.push_back("keep " + std::to_string(kept->index));
    else
      out.push_back(std::get<platform::CommandItem>(entry).label);
  }
  return out;
}

// Builds a request whose items stand in the order given, which is the order the "keep N" indices
// refer to. The fields it does not set keep their defaults; a test that needs developer tools sets
// that flag on the result.
platform::ContextMenuRequest request(std::vector<ContextMenuAction> actions,
                                     platform::ContextMenuTarget target = {}) {
  platform::ContextMenuRequest r;
  for (ContextMenuAction action : actions) r.items.push_back({action});
  r.target = std::move(target);
  return r;
}

// One row of the table: the name becomes the end of the test's name, so it must be unique and made
// of letters, digits or underscores. The last field is the whole expected menu, in order; an empty
// list means that nothing is left to show.
struct MenuCase {
  const char* name;
  platform::ContextMenuRequest request;
  std::vector<std::string> shown;
};

// Must stay above kMenus: both are initialised at start-up in the order they are written, and the
// rows copy this string.
const std::string kLink = "https://example.com/a?b=1";

// Indices are those of the request, gaps included. In the first row item 1 turns into the browser
// entry and item 2 goes, yet the copy entry is still "keep 3". Separators are judged after the
// other entries are dropped: in SeparatorsOnlyBetweenEntries the leading one (0) goes, 1 and 2
// stay, the download (3) goes, which would leave 4 right behind 2, so 4 goes too, 5 stays and the
// trailing 6 goes. A new row needs its indices counted the same way.
const MenuCase kMenus[] = {
    {"LinkNewWindowBecomesBrowserAndDownloadGoes",
     request({A::OpenLink, A::OpenLinkInNewWindow, A::DownloadLink, A::CopyLinkAddress},
             {.link = kLink}),
     {"keep 0", "Open Link in Browser", "keep 3"}},
    {"HttpLinkIsOffered",
     request({A::OpenLinkInNewWindow}, {.link = "http://example.org/"}),
     {"Open Link in Browser"}},
    {"MailtoLinkIsNotOffered",
     request({A::OpenLink, A::OpenLinkInNewWindow, A::CopyLinkAddress},
             {.link = "mailto:a@example.com"}),
     {"keep 0", "keep 2"}},
    {"CapitalSchemeIsNotOffered",
     request({A::OpenLinkInNewWindow}, {.link = "HTTPS://example.com/"}),
     {}},
    {"LinkWithoutAddressIsNotOffered", request({A::OpenLinkInNewWindow}), {}},
    {"ImageEntries",
     request({A::OpenImageInNewWindow, A::DownloadImage, A::CopyImage, A::CopyImageAddress},
             {.image = "https://example.com/i.png"}),
     {"Open Image in Browser", "keep 2", "keep 3"}},
    {"DataImageIsNotOffered",
     request({A::OpenImageInNewWindow, A::DownloadImage, A::CopyImage},
             {.image = "data:image/png;base64,AAAA"}),
     {"keep 2"}},
    {"VideoEntries",
     request({A::OpenVideoInNewWindow, A::CopyVideoAddress, A::Separator, A::MediaControls, A::MediaLoop,
              A::EnterVideoFullscreen, A::Separator, A::DownloadVideo},
             {.media = "https://example.com/v.webm"}),
     {"Open Video in Browser", "keep 1", "keep 2", "keep 3", "keep 4", "keep 5"}},
    {"AudioEntries",
     request({A::MediaPlay, A::MediaMute, A::Separator, A::OpenAudioInNewWindow, A::CopyAudioAddress,
              A::DownloadAudio},
             {.media = "http://example.com/a.ogg"}),
     {"keep 0", "keep 1", "keep 2", "Open Audio in Browser", "keep 4"}},
    {"EditingEntriesStay",
     request({A::SpellingGuess, A::NoGuessesFound, A::IgnoreSpelling, A::LearnSpelling, A::Separator,
              A::Cut, A::Copy, A::Paste, A::PasteAsPlainText, A::Delete, A::Separator, A::SelectAll,
              A::Separator, A::InputMethods, A::UnicodeControls, A::InsertEmoji},
             {.editable = true}),
     {"keep 0", "keep 1", "keep 2", "keep 3", "keep 4", "keep 5", "keep 6", "keep 7", "keep 8", "keep 9",
      "keep 10", "keep 11", "keep 12", "keep 13", "keep 14", "keep 15"}},
    {"SelectionCopyStays", request({A::Copy}, {.selection = true}), {"keep 0"}},
    {"HistoryEntriesStay",
     request({A::Back, A::Forward, A::Stop, A::Reload}),
     {"keep 0", "keep 1", "keep 2", "keep 3"}},
    {"InspectElementOnlyWithDeveloperTools",
     request({A::Reload, A::Separator, A::InspectElement}),
     {"keep 0"}},
    {"FramesAndUnknownEntriesGo",
     request({A::Other, A::Separator, A::OpenFrameInNewWindow, A::Copy}),
     {"keep 3"}},
    {"SeparatorsOnlyBetweenEntries",
     request({A::Separator, A::Copy, A::Separator, A::DownloadLink, A::Separator, A::SelectAll,
              A::Separator},
             {.link = kLink}),
     {"keep 1", "keep 2", "keep 5"}},
    {"NothingLeftShowsNoMenu", request({A::DownloadLink, A::Separator, A::DownloadImage}), {}},
};

class ContextMenu : public testing::TestWithParam<MenuCase> {};

// Through the whole start-up, so that the rule is the program's and the scopes are what the
// baked-in policy grants the main window's page.
TEST_P(ContextMenu, ShowsWhatWorksInThisProgram) {
  Backend backend(desktop());
  // Filled by the callback while run_shell runs and compared after it returns, so it has to be
  // declared out here.
  std::vector<std::string> got;
  backend.after_setup([&](Controller& c) {
    auto entries = c.open_context_menu("main", GetParam().request);
    ASSERT_TRUE(entries.has_value());
    got = shown(entries.value());
    // Ends the run, so that run_shell returns and the menu can be compared.
    c.quit_from_app_menu();
  });
  EXPECT_EQ(run_shell(backend).status, kExitOk);
  EXPECT_EQ(got, GetParam().shown);
}

// The generator names each test after its row, so a failure shows the row's name and not its
// number.
INSTANTIATE_TEST_SUITE_P(Shell, ContextMenu, testing::ValuesIn(kMenus),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(ContextMenuRule, PickingOpenLinkInBrowserStartsTheOpenerWithTheLinkAsOneArgument) {
  services::testing::RecordingFolder folder;
  Backend backend(desktop());
  // The space, both kinds of quote and the ampersand would split or change the argument if the
  // address ever passed through a shell. In the expected argument the space is %20, the single
  // quotes %27 and the double quotes %22, while ?, = and & are unchanged.
  const std::string link = "https://example.com/a b?c='d'&e=\"f\"";
  backend.after_setup([&](Controller& c) {
    auto entries =
        c.open_context_menu("main", request({A::OpenLink, A::OpenLinkInNewWindow}, {.link = link}));
    ASSERT_TRUE(entries.has_value());
    // Checked before indexing: entry 0 is the kept OpenLink and entry 1 the program's own command
    // that took the place of OpenLinkInNewWindow.
    ASSERT_EQ(entries.value().size(), 2u);
    std::get<platform::CommandItem>(entries.value()[1]).run();
    c.quit_from_app_menu();
  });
  EXPECT_EQ(run_shell(backend,
                      [](RunOptions& options) {
                        // Both places in the list get the recording program, so whichever is tried
                        // leaves a record and no real browser opens.
                        options.opener_programs = {QUORVANE_RECORDING_OPENER, QUORVANE_RECORDING_OPENER};
                      })
                .status,
            kExitOk);
  // The opener is a program of its own, so its record may come after the shell has ended; hence a
  // wait and not a plain read.
  auto records = folder.wait_for(1);
  ASSERT_EQ(records.size(), 1u);
  // The engine serialises link addresses itself; the opener gets that reading in any case.
  EXPECT_EQ(records[0].arguments,
            std::vector<std::string>{"https://example.com/a%20b?c=%27d%27&e=%22f%22"});
  // The link went to the opener alone: the main window was not sent to it.
  EXPECT_EQ(backend.controller().navigations("main"), std::vector<platform::headless::Navigation>{});
}

// Asks the rule directly, without a backend, because the flag under test belongs to the request.
// It is the counterpart of the table's InspectElementOnlyWithDeveloperTools row: the same three
// items give only "keep 0" there, but here the separator stays as well, since it has an entry on
// both sides.
TEST(ContextMenuRule, InspectElementStaysWhenTheWindowTurnsDeveloperToolsOn) {
  auto context = make_program_context();
  ASSERT_TRUE(context.has_value());
  ContextMenuRule rule(*context.value().policy, services::opener::build_programs());
  auto menu = request({A::Reload, A::Separator, A::InspectElement});
  menu.developer_tools = true;
  // Empty scopes are enough, as none of these three items opens an address.
  EXPECT_EQ(shown(rule.entries(menu, bridge::acl::Scopes{})),
            (std::vector<std::string>{"keep 0", "keep 1", "keep 2"}));
}

// A page that is not granted open_url (another site the window went to) is offered no
// browser entry: open_url would refuse it.
TEST(ContextMenuRule, APageWithoutTheOpenUrlGrantIsOfferedNoBrowserEntry) {
  Backend backend(desktop());
  std::vector<std::string> got;
  backend.after_setup([&](Controller& c) {
    // The page must have moved before the menu is opened. The link is the one the table's first
    // row accepts, so the page is what makes the difference, and only the copy entry at index 1 is
    // left.
    ASSERT_TRUE(c.navigate_page("main", "https://elsewhere.example/").has_value());
    auto entries = c.open_context_menu("main", request({A::OpenLinkInNewWindow, A::CopyLinkAddress},
                                                       {.link = kLink}));
    ASSERT_TRUE(entries.has_value());
    got = shown(entries.value());
    c.quit_from_app_menu();
  });
  EXPECT_EQ(run_shell(backend).status, kExitOk);
  EXPECT_EQ(got, std::vector<std::string>{"keep 1"});
}

}  // namespace
}  // namespace shell
