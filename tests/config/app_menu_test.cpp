/*
 * Checks the default menu bar: its submenus, items, ids, shortcuts and texts, and the data it is
 * built from. The bar is a tree of variants, so rows_of flattens it into plain rows that one
 * comparison can check and PrintTo can show on failure. Ids come from a counter the caller passes
 * in, so the literal ids hold for a fresh counter and for the present order of building. A second
 * group of tests drives the text rules from a table, first the stored text and then the label
 * shown for it.
 */
#include "config/app_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/context.h"
#include "platform/accelerator.h"

namespace {

using platform::PredefinedAction;

config::AppMenuSource quorvane() { return {"Quorvane", "1.0.0", "Quorvane", {}, {}}; }

// Each entry of the bar as one line: submenu title, position, what the user sees.
struct Row {
  std::string submenu;
  std::string id;  // the entry's own id; empty for separators
  std::string kind;
  std::string label;
  std::string shortcut;  // as text, empty when none
};

std::string kind_of(PredefinedAction action) {
  switch (action) {
    case PredefinedAction::About: return "about";
    case PredefinedAction::Services: return "services";
    case PredefinedAction::Hide: return "hide";
    case PredefinedAction::HideOthers: return "hide_others";
    case PredefinedAction::Quit: return "quit";
    case PredefinedAction::CloseWindow: return "close_window";
    case PredefinedAction::Undo: return "undo";
    case PredefinedAction::Redo: return "redo";
    case PredefinedAction::Cut: return "cut";
    case PredefinedAction::Copy: return "copy";
    case PredefinedAction::Paste: return "paste";
    case PredefinedAction::SelectAll: return "select_all";
    case PredefinedAction::Fullscreen: return "fullscreen";
    case PredefinedAction::Minimize: return "minimize";
    case PredefinedAction::Maximize: return "maximize";
  }
  // Reached for a value that has no case above. "?" matches no expected row, so such an item makes
  // the comparison fail.
  return "?";
}

// Walks exactly two levels. std::get throws std::bad_variant_access when a top entry is not a
// submenu, or an inner entry is neither a separator nor a predefined item, so an unexpected kind
// of entry fails the test instead of being skipped.
std::vector<Row> rows_of(const platform::MenuBar& bar) {
  std::vector<Row> rows;
  for (const auto& entry : bar.menu.entries) {
    const auto& submenu = std::get<platform::Submenu>(entry);
    // The submenu's own row goes before its items, with the title both as the group and as the
    // label.
    rows.push_back({submenu.title, submenu.id, "submenu", submenu.title, ""});
    for (const auto& inner : submenu.entries) {
      if (std::holds_alternative<platform::Separator>(inner)) {
        rows.push_back({submenu.title, "", "separator", "", ""});
        continue;
      }
      const auto& item = std::get<platform::PredefinedItem>(inner);
      // item.text is the label as shown: the Cut row expects "Cut", although standard_item_text
      // gives "Cu&t" for that action.
      rows.push_back({submenu.title, item.id, kind_of(item.action), item.text,
                      item.accelerator ? platform::accelerator_text(*item.accelerator) : ""});
    }
  }
  return rows;
}

// Needed by EXPECT_EQ, which compares the two vectors of rows element by element, so order and
// length count too.
bool operator==(const Row& a, const Row& b) {
  return a.submenu == b.submenu && a.id == b.id && a.kind == b.kind && a.label == b.label &&
         a.shortcut == b.shortcut;
}
// GoogleTest finds this by argument-dependent lookup; without it a failing row would print as raw
// bytes.
void PrintTo(const Row& row, std::ostream* out) {
  *out << "{" << row.submenu << ", id " << row.id << ", " << row.kind << ", \"" << row.label << "\", "
       << row.shortcut << "}";
}

// Ids follow the order of building (Window's items, the application menu, File, Edit, View,
// the bar), counted from a fresh counter.
TEST(DefaultMenuBar, HoldsTheSixSubmenusInOrderWithTheirItems) {
  config::MenuIds ids;
  auto bar = config::default_menu_bar(quorvane(), ids);
  ASSERT_TRUE(bar.has_value()) << bar.error();
  // Window's three items take 1 to 3 because they are built first, though they stand near the end
  // of the bar. Separators take no id, and the Window and Help submenus have fixed ids, so neither
  // moves the counter.
  const std::vector<Row> expected = {
      {"Quorvane", "4", "submenu", "Quorvane", ""},
      {"Quorvane", "5", "about", "About Quorvane", ""},
      {"Quorvane", "", "separator", "", ""},
      {"Quorvane", "6", "services", "Services", ""},
      {"Quorvane", "", "separator", "", ""},
      {"Quorvane", "7", "hide", "Hide Quorvane", "Command+H"},
      {"Quorvane", "8", "hide_others", "Hide Others", "Command+Alt+H"},
      {"Quorvane", "", "separator", "", ""},
      {"Quorvane", "9", "quit", "Quit Quorvane", "Command+Q"},
      {"File", "10", "submenu", "File", ""},
      {"File", "11", "close_window", "Close Window", "Command+W"},
      {"Edit", "12", "submenu", "Edit", ""},
      {"Edit", "13", "undo", "Undo", "Command+Z"},
      {"Edit", "14", "redo", "Redo", "Command+Shift+Z"},
      {"Edit", "", "separator", "", ""},
      {"Edit", "15", "cut", "Cut", "Command+X"},
      {"Edit", "16", "copy", "Copy", "Command+C"},
      {"Edit", "17", "paste", "Paste", "Command+V"},
      {"Edit", "18", "select_all", "Select All", "Command+A"},
      {"View", "19", "submenu", "View", ""},
      {"View", "20", "fullscreen", "Toggle Full Screen", "Command+Control+F"},
      {"Window", "quorvane:window-menu", "submenu", "Window", ""},
      {"Window", "1", "minimize", "Minimize", "Command+M"},
      {"Window", "2", "maximize", "Zoom", ""},
      {"Window", "", "separator", "", ""},
      {"Window", "3", "close_window", "Close Window", "Command+W"},
      {"Help", "quorvane:help-menu", "submenu", "Help", ""},
  };
  EXPECT_EQ(rows_of(bar.value()), expected);
  // The bar takes its id last, so 21 is also the number of ids one build draws from the counter.
  // Adding an item shifts this and the ids built after it.
  EXPECT_EQ(bar.value().menu.id, "21");
  EXPECT_EQ(bar.value().window_menu_id, std::optional<std::string>("quorvane:window-menu"));
  EXPECT_EQ(bar.value().help_menu_id, std::optional<std::string>("quorvane:help-menu"));
  for (const auto& entry : bar.value().menu.entries)
    EXPECT_TRUE(std::get<platform::Submenu>(entry).enabled);
}

TEST(DefaultMenuBar, AboutCarriesNameAndVersionOnly) {
  config::MenuIds ids;
  auto bar = config::default_menu_bar(quorvane(), ids);
  ASSERT_TRUE(bar.has_value()) << bar.error();
  const auto& application = std::get<platform::Submenu>(bar.value().menu.entries.front());
  const auto& about = std::get<platform::PredefinedItem>(application.entries.front());
  platform::AboutMetadata expected;
  expected.name = "Quorvane";
  expected.version = "1.0.0";
  // Compares the whole metadata record, so a field set beyond name and version fails here.
  EXPECT_EQ(about.about, expected);
}

TEST(DefaultMenuBar, AboutNamesThePublisherAndCopyrightWhenTheBundleSetsThem) {
  config::MenuIds ids;
  config::AppMenuSource source = quorvane();
  source.publisher = "Quorvane Ltd";
  source.copyright = "(c) 2026";
  auto bar = config::default_menu_bar(source, ids);
  ASSERT_TRUE(bar.has_value()) << bar.error();
  const auto& application = std::get<platform::Submenu>(bar.value().menu.entries.front());
  const auto& about = std::get<platform::PredefinedItem>(application.entries.front()).about;
  // Must stop the test here, since the lines below dereference the optional.
  ASSERT_TRUE(about.has_value());
  EXPECT_EQ(about->authors, std::optional<std::vector<std::string>>({"Quorvane Ltd"}));
  EXPECT_EQ(about->copyright, std::optional<std::string>("(c) 2026"));
}

// One build draws 21 ids, so the second bar ends at 21 + 21 = 42. Sharing the counter keeps the
// counted ids of the two bars apart.
TEST(DefaultMenuBar, EveryBuildTakesFreshIdsFromTheSameCounter) {
  config::MenuIds ids;
  auto first = config::default_menu_bar(quorvane(), ids);
  auto second = config::default_menu_bar(quorvane(), ids);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first.value().menu.id, "21");
  EXPECT_EQ(second.value().menu.id, "42");
}

TEST(DefaultMenuBar, TheProgramsContextGivesNameVersionAndNoAuthors) {
  auto context = config::make_context(config::compiled_record());
  ASSERT_TRUE(context.has_value()) << context.error().message;
  config::AppMenuSource source = config::app_menu_source(context.value());
  EXPECT_EQ(source.app_name, "Quorvane");
  EXPECT_EQ(source.version, "1.0.0");
  EXPECT_EQ(source.reported_name, "Quorvane");
  EXPECT_EQ(source.publisher, std::nullopt);
  EXPECT_EQ(source.copyright, std::nullopt);
}

// ----- Texts: the reported name and the mnemonic rule ---------------------------------------

struct TextCase {
  const char* name;
  PredefinedAction action;
  const char* reported_name;
  // The item's text with its ampersand marks still in it, as standard_item_text returns it.
  const char* stored;
  // What shown_label makes of the stored text.
  const char* shown;
};
void PrintTo(const TextCase& test, std::ostream* out) { *out << test.name; }

class StandardItemText : public testing::TestWithParam<TextCase> {};

TEST_P(StandardItemText, IsStoredAndShownByTheRule) {
  const TextCase& test = GetParam();
  std::string stored = config::standard_item_text(test.action, test.reported_name);
  EXPECT_EQ(stored, test.stored);
  EXPECT_EQ(config::shown_label(stored), test.shown);
}

// A single "&" marks a mnemonic and is dropped, while "&&" shows one ampersand. In "A&&&B" the
// first two give "&" and the third is dropped, leaving "A&B". Trimming works on the joined text:
// "Hide" plus a space plus " Quorvane" and a tab loses the tab but keeps both inner spaces.
const TextCase kTextCases[] = {
    {"about", PredefinedAction::About, "Quorvane", "About Quorvane", "About Quorvane"},
    {"hide", PredefinedAction::Hide, "Quorvane", "Hide Quorvane", "Hide Quorvane"},
    {"quit", PredefinedAction::Quit, "Quorvane", "Quit Quorvane", "Quit Quorvane"},
    {"single_ampersand_disappears", PredefinedAction::About, "Q&uorvane", "About Q&uorvane",
     "About Quorvane"},
    {"doubled_ampersand_shows_one", PredefinedAction::Quit, "Sorvik && Ondrel", "Quit Sorvik && Ondrel",
     "Quit Sorvik & Ondrel"},
    {"tripled_ampersand_shows_one", PredefinedAction::Hide, "A&&&B", "Hide A&&&B", "Hide A&B"},
    {"empty_name_leaves_the_word", PredefinedAction::About, "", "About", "About"},
    {"blank_name_leaves_the_word", PredefinedAction::Quit, "  ", "Quit", "Quit"},
    {"only_the_ends_are_trimmed", PredefinedAction::Hide, " Quorvane\t", "Hide  Quorvane",
     "Hide  Quorvane"},
    {"fixed_text_ignores_the_name", PredefinedAction::Cut, "Quorvane", "Cu&t", "Cut"},
    {"close_window", PredefinedAction::CloseWindow, "", "C&lose Window", "Close Window"},
    {"select_all", PredefinedAction::SelectAll, "", "Select &All", "Select All"},
    {"minimize", PredefinedAction::Minimize, "", "&Minimize", "Minimize"},
    {"trailing_ampersand_dropped", PredefinedAction::About, "Q&", "About Q&", "About Q"},
};

// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Config, StandardItemText, testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultMenuBar, ShowsTheReportedNameInItsLabelsAndTheAppNameAsTitle) {
  config::MenuIds ids;
  // An empty reported name leaves the bare words "About", "Hide" and "Quit", while the title still
  // comes from the app name, with its single "&" kept.
  auto bar = config::default_menu_bar({"Sorvik & Ondrel", "2.0.0", "", {}, {}}, ids);
  ASSERT_TRUE(bar.has_value()) << bar.error();
  std::vector<std::string> labels;
  for (const Row& row : rows_of(bar.value()))
    if (row.submenu == "Sorvik & Ondrel") labels.push_back(row.label);
  // The first label is the submenu's own row; the empty strings are separators.
  EXPECT_EQ(labels, (std::vector<std::string>{"Sorvik & Ondrel", "About", "", "Services", "", "Hide",
                                              "Hide Others", "", "Quit"}));
}

}  // namespace
