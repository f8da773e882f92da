/*
 * Checks the main window's definition and its conversion into the options handed to the platform.
 * Field values are turned into text by a family of show overloads, so that one table can state
 * each field's value in the main window next to its default. Whole-record comparisons back the
 * table up on both sides of the conversion. Two further tables change one field at a time, one for
 * fields that must arrive in the options and one for fields that must make the conversion fail
 * with a message naming them.
 */
#include "config/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

namespace {

using config::WindowDefinition;

// Field values written as text, so one table states both the main window and the defaults.
std::string show(bool v) { return v ? "true" : "false"; }
// A stream drops trailing zeros and keeps six significant digits: 1512.0 becomes "1512", which is
// how the table writes it, but 1234567.0 would come out as "1.23457e+06".
std::string show(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}
// The quotes keep a string that reads absent apart from an optional without a value, and make an
// empty string visible.
std::string show(const std::string& v) { return "\"" + v + "\""; }
// std::to_string writes the number, so 65 gives "65"; streaming the byte would give the letter A.
std::string show(std::uint8_t v) { return std::to_string(v); }
// The prefix tells the two alternatives apart even when their texts are equal.
std::string show(const config::WindowUrl& v) {
  if (const auto* p = std::get_if<config::AppPath>(&v)) return "app:" + p->path;
  return "url:" + std::get<config::ExternalUrl>(v).href;
}
// Either a plain switch, shown as true or false, or a margin, shown as width and height, such as
// "10x20".
std::string show(const config::KeepOnScreen& v) {
  if (const bool* b = std::get_if<bool>(&v)) return show(*b);
  auto m = std::get<config::KeepOnScreenMargin>(v);
  return std::to_string(m.width) + "x" + std::to_string(m.height);
}
std::string show(platform::TitleBarStyle v) {
  switch (v) {
    case platform::TitleBarStyle::Visible: return "visible";
    case platform::TitleBarStyle::Transparent: return "transparent";
    case platform::TitleBarStyle::Overlay: return "overlay";
  }
  // Reached only by a value outside the enumerators. No row expects "?", so such a value fails its
  // test.
  return "?";
}
std::string show(platform::WindowTheme v) {
  return v == platform::WindowTheme::Light ? "light" : "dark";
}
std::string show(config::BackgroundThrottling v) {
  switch (v) {
    case config::BackgroundThrottling::Disabled: return "disabled";
    case config::BackgroundThrottling::Suspend: return "suspend";
    case config::BackgroundThrottling::Throttle: return "throttle";
  }
  return "?";
}
std::string show(config::ScrollBarStyle v) {
  return v == config::ScrollBarStyle::Default ? "default" : "fluent overlay";
}
std::string show(const platform::TrafficLightPosition& v) { return show(v.x) + "," + show(v.y); }
// One word stands for any effects, so the table sees only whether they are stated, not what they
// hold.
std::string show(const config::WindowEffects&) { return "effects"; }
std::string show(const platform::Color& c) {
  return show(c.red) + "," + show(c.green) + "," + show(c.blue) + "," + show(c.alpha);
}
std::string show(const std::array<std::uint8_t, 16>&) { return "identifier"; }
// Has to come after the overloads above: the call inside finds those already declared here, while
// lookup by argument type searches the namespaces of the types, not this one. A new overload for
// an optional's content belongs above this line.
template <class T>
std::string show(const std::optional<T>& v) {
  return v ? show(*v) : "absent";
}

// One row of the table. Both values are texts as show writes them, so a string field needs its
// quotes inside the literal. A null default_value means that the default is not pinned to one
// text.
struct Field {
  const char* name;
  std::function<std::string(const WindowDefinition&)> get;
  const char* main_value;
  const char* default_value;
};

// The one name serves as the row's label and as the member that is read, so the two cannot drift
// apart, and renaming a member stops the build here.
#define FIELD(name, main, def)                                               \
  Field {                                                                    \
#name, [](const WindowDefinition& w) { return show(w.name); }, main, def \
  }

// In the record's order: all 57 fields, the value in the main window and the default.
const Field kFields[] = {
    FIELD(label, "\"main\"", "\"main\""),
    FIELD(create, "true", "true"),
    FIELD(url, "app:index.html", "app:index.html"),
    FIELD(userAgent, "absent", "absent"),
    FIELD(dragDropEnabled, "true", "true"),
    FIELD(center, "false", "false"),
    FIELD(x, "absent", "absent"),
    FIELD(y, "absent", "absent"),
    FIELD(width, "1512", "800"),
    FIELD(height, "945", "600"),
    FIELD(minWidth, "800", "absent"),
    FIELD(minHeight, "600", "absent"),
    FIELD(maxWidth, "absent", "absent"),
    FIELD(maxHeight, "absent", "absent"),
    FIELD(preventOverflow, "absent", "absent"),
    FIELD(resizable, "true", "true"),
    FIELD(maximizable, "true", "true"),
    FIELD(minimizable, "true", "true"),
    FIELD(closable, "true", "true"),
    FIELD(title, "\"Quorvane\"", nullptr),  // the default is any generic, non-empty title
    FIELD(fullscreen, "false", "false"),
    FIELD(focus, "true", "true"),
    FIELD(focusable, "true", "true"),
    FIELD(transparent, "false", "false"),
    FIELD(maximized, "false", "false"),
    FIELD(visible, "true", "true"),
    FIELD(decorations, "true", "true"),
    FIELD(alwaysOnBottom, "false", "false"),
    FIELD(alwaysOnTop, "false", "false"),
    FIELD(visibleOnAllWorkspaces, "false", "false"),
    FIELD(contentProtected, "false", "false"),
    FIELD(skipTaskbar, "false", "false"),
    FIELD(windowClassname, "absent", "absent"),
    FIELD(theme, "absent", "absent"),
    FIELD(titleBarStyle, "overlay", "visible"),
    FIELD(trafficLightPosition, "absent", "absent"),
    FIELD(hiddenTitle, "true", "false"),
    FIELD(acceptFirstMouse, "false", "false"),
    FIELD(tabbingIdentifier, "absent", "absent"),
    FIELD(additionalBrowserArgs, "absent", "absent"),
    FIELD(shadow, "true", "true"),
    FIELD(windowEffects, "absent", "absent"),
    FIELD(incognito, "false", "false"),
    FIELD(parent, "absent", "absent"),
    FIELD(proxyUrl, "absent", "absent"),
    FIELD(zoomHotkeysEnabled, "false", "false"),
    FIELD(browserExtensionsEnabled, "false", "false"),
    FIELD(useHttpsScheme, "false", "false"),
    FIELD(devtools, "absent", "absent"),
    FIELD(backgroundColor, "absent", "absent"),
    FIELD(backgroundThrottling, "absent", "absent"),
    FIELD(javascriptDisabled, "false", "false"),
    FIELD(allowLinkPreview, "true", "true"),
    FIELD(disableInputAccessoryView, "false", "false"),
    FIELD(dataDirectory, "absent", "absent"),
    FIELD(dataStoreIdentifier, "absent", "absent"),
    FIELD(scrollBarStyle, "default", "default"),
};
#undef FIELD

// A row added or dropped stops the build until this number is changed too. A field added to the
// record alone goes unnoticed here.
static_assert(std::size(kFields) == 57);

class WindowField : public testing::TestWithParam<Field> {};

TEST_P(WindowField, MainWindowValue) {
  const Field& f = GetParam();
  EXPECT_EQ(f.get(config::main_window_definition()), f.main_value);
}

TEST_P(WindowField, PlatformDefault) {
  const Field& f = GetParam();
  // show puts quotes round a string, so an empty title comes out as two quote characters, and that
  // is the text ruled out.
  if (!f.default_value) {
    // Any generic text will do, but some text: a window without a title has no name in
    // the system's window lists.
    EXPECT_NE(f.get(WindowDefinition{}), "\"\"") << f.name;
    // Must leave here: the comparison below would build or compare a string from a null pointer.
    return;
  }
  EXPECT_EQ(f.get(WindowDefinition{}), f.default_value);
}

INSTANTIATE_TEST_SUITE_P(Window, WindowField, testing::ValuesIn(kFields),
                         [](const auto& info) { return std::string(info.param.name); });

// The record compares every field, so this also catches a field the table might not show.
TEST(MainWindow, DiffersFromDefaultsInExactlySevenFields) {
  // Starts from the defaults, so a field that gets a value of its own in the main window must be
  // set here as well as in the table.
  WindowDefinition expected;
  expected.width = 1512.0;
  expected.height = 945.0;
  expected.minWidth = 800.0;
  expected.minHeight = 600.0;
  expected.title = "Quorvane";
  expected.titleBarStyle = platform::TitleBarStyle::Overlay;
  expected.hiddenTitle = true;
  // A failure says only that the records differ; the WindowField cases tell which field it is.
  EXPECT_TRUE(config::main_window_definition() == expected);
  EXPECT_EQ(config::kMainWindowLabel, "main");
}

// ----- What the platform is told -------------------------------------------------------------

TEST(WindowOptions, MainWindowReachesThePlatformWithItsOwnValues) {
  auto options = config::window_options(config::main_window_definition());
  ASSERT_TRUE(options.has_value()) << options.error();
  // Members not set here keep the platform's own defaults, so the conversion must also arrive at
  // those for all the remaining fields.
  platform::WindowOptions expected;
  expected.label = "main";
  expected.width = 1512.0;
  expected.height = 945.0;
  expected.min_width = 800.0;
  expected.min_height = 600.0;
  expected.title = "Quorvane";
  expected.title_bar_style = platform::TitleBarStyle::Overlay;
  expected.hidden_title = true;
  EXPECT_EQ(options.value(), expected);
}

// A pair of steps round the conversion: set changes the definition before it, holds judges the
// options after it. Both are plain function pointers, so the lambdas in the table cannot capture
// anything.
struct CarriedCase {
  const char* name;
  void (*set)(WindowDefinition&);
  bool (*holds)(const platform::WindowOptions&);
};

// Some fields change their form on the way: javascriptDisabled set to true must arrive as
// javascript being false, and an absent devtools as a plain false. The latter case therefore has a
// setter that does nothing.
const CarriedCase kCarried[] = {
    {"IncognitoIsAThrowAwayStore", [](WindowDefinition& d) { d.incognito = true; },
     [](const platform::WindowOptions& o) { return o.ephemeral_data; }},
    {"JavascriptDisabled", [](WindowDefinition& d) { d.javascriptDisabled = true; },
     [](const platform::WindowOptions& o) { return !o.javascript; }},
    {"DevtoolsOn", [](WindowDefinition& d) { d.devtools = true; },
     [](const platform::WindowOptions& o) { return o.devtools; }},
    {"DevtoolsAbsentIsOff", [](WindowDefinition&) {},
     [](const platform::WindowOptions& o) { return !o.devtools; }},
    {"DragDropOff", [](WindowDefinition& d) { d.dragDropEnabled = false; },
     [](const platform::WindowOptions& o) { return !o.drag_drop; }},
    {"ClassName", [](WindowDefinition& d) { d.windowClassname = "k"; },
     [](const platform::WindowOptions& o) { return o.window_class == std::optional<std::string>("k"); }},
    {"StartsHidden", [](WindowDefinition& d) { d.visible = false; },
     [](const platform::WindowOptions& o) { return !o.visible; }},
    {"NotCreated", [](WindowDefinition& d) { d.create = false; },
     [](const platform::WindowOptions& o) { return !o.create; }},
};

class CarriedField : public testing::TestWithParam<CarriedCase> {};

TEST_P(CarriedField, ReachesTheOptions) {
  // A fresh default definition for each case, so that the result depends on the one field its
  // setter touches.
  WindowDefinition definition;
  GetParam().set(definition);
  auto options = config::window_options(definition);
  ASSERT_TRUE(options.has_value()) << options.error();
  EXPECT_TRUE(GetParam().holds(options.value()));
}

INSTANTIATE_TEST_SUITE_P(Window, CarriedField, testing::ValuesIn(kCarried),
                         [](const auto& info) { return std::string(info.param.name); });

// The name is more than a label: it is looked for in the error message and in the list of refused
// fields, so it must be spelled exactly as the field is there. The setter has to move the field
// off its default, which is why shadow and allowLinkPreview, true by default, are set to false.
struct UnhonouredCase {
  const char* name;
  void (*set)(WindowDefinition&);
};

// Fields no backend carries out: a definition that states one is refused with its name, not
// silently shown without it.
const UnhonouredCase kUnhonoured[] = {
    {"contentProtected", [](WindowDefinition& d) { d.contentProtected = true; }},
    {"acceptFirstMouse", [](WindowDefinition& d) { d.acceptFirstMouse = true; }},
    {"shadow", [](WindowDefinition& d) { d.shadow = false; }},
    {"proxyUrl", [](WindowDefinition& d) { d.proxyUrl = "http://proxy.example:3128"; }},
    {"dataDirectory", [](WindowDefinition& d) { d.dataDirectory = "/tmp/elsewhere"; }},
    {"preventOverflow", [](WindowDefinition& d) { d.preventOverflow = config::KeepOnScreen{true}; }},
    {"windowEffects", [](WindowDefinition& d) { d.windowEffects = config::WindowEffects{}; }},
    {"scrollBarStyle",
     [](WindowDefinition& d) { d.scrollBarStyle = config::ScrollBarStyle::FluentOverlay; }},
    {"allowLinkPreview", [](WindowDefinition& d) { d.allowLinkPreview = false; }},
};

class UnhonouredField : public testing::TestWithParam<UnhonouredCase> {};

TEST_P(UnhonouredField, IsRefusedByName) {
  WindowDefinition definition;
  // Differs from the default label "main", so the message can match only if it quotes this
  // definition's own label.
  definition.label = "tool";
  GetParam().set(definition);
  auto options = config::window_options(definition);
  ASSERT_FALSE(options.has_value());
  // Searches for a part of the message, such as window "tool": shadow, so the wording after the
  // field's name is free to change.
  EXPECT_NE(options.error().find(std::string("window \"tool\": ") + GetParam().name), std::string::npos)
      << options.error();
  // Becomes true only if one and the same entry has both the name and a reason. The check runs one
  // way: a listed field without a case in the table above is not reported.
  bool listed = false;
  for (const auto& field : config::unhonoured_window_fields())
    listed = listed || (field.name == GetParam().name && !field.reason.empty());
  EXPECT_TRUE(listed) << "every refused field is in the one list, with its reason";
}

INSTANTIATE_TEST_SUITE_P(Window, UnhonouredField, testing::ValuesIn(kUnhonoured),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
