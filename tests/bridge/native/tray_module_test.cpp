// "plugin:tray|...": trays a page builds, filed in the calling webview's resource table,
// changed by id, released by remove_by_id, resources|close and a new page load; their menu
// selections reach the page that built them as the tray-event and nothing else.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/modules/menu_module.h"
#include "bridge/modules/tray_module.h"
#include "tests/bridge/native/harness.h"

namespace bridge::testing {
namespace {

using nlohmann::json;
using Controller = platform::headless::Controller;
using platform::headless::PageTrayRecord;

// Lets the tests below pass harness and controller together; the harness itself is not used. The
// qualifier is needed because the plain name would find this function first and hide the one in
// the enclosing namespace. Here testing means bridge::testing, and GoogleTest's own is written
// ::testing.
Answer call(Harness&, Controller& c, const std::string& identifier, const json& args) {
  return testing::call(c, identifier, args);
}

// A runtime directory of the test's own, with the program's folder in it (the harness's
// bridge has no identifier: "quorvane") and the places a page could name for the icon files.
class Folders {
 public:
  // The process id in the name keeps test programs that run at the same time apart. Two objects in
  // one process would share the directory, and the first to go would delete it under the other, so
  // a test makes only one.
  Folders()
      : m_runtime(std::filesystem::path(::testing::TempDir()) /
                  ("tray-module-" + std::to_string(::getpid()))),
        m_root(m_runtime / "quorvane") {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied at once, as the setenv below may invalidate the pointer. It stays empty when the
    // variable was not set, which the destructor tells apart from a variable set to empty text.
    if (runtime) m_saved_runtime = runtime;
    ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
    std::filesystem::create_directories(m_root / "mine");
    std::filesystem::create_directories(m_runtime / "outside");
    // Set outright, since folders are created with what the umask leaves. Under a loose umask they
    // would be writable by others, and the rows that expect a folder to be accepted would fail.
    for (const auto& folder : {m_runtime, m_root, m_root / "mine", m_runtime / "outside"})
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    // The mode comes from a separate chmod because the umask would take the write bits for others
    // away at creation.
    std::filesystem::create_directories(m_root / "shared");
    ::chmod((m_root / "shared").c_str(), 0777);
    // The temporary stream closes at the end of the statement, so the file is complete from here
    // on.
    std::ofstream(m_root / "file") << "x";
    // Points at a folder that is accepted under its own name, so a refusal of the link can only be
    // about the link.
    std::filesystem::create_directory_symlink(m_root / "mine", m_root / "link");
    // Someone else's folder: made for another user when the tests run as root.
    if (::geteuid() == 0) {
      std::filesystem::create_directories(m_root / "theirs");
      EXPECT_EQ(::chown((m_root / "theirs").c_str(), 65534, 65534), 0);
    }
  }
  // As root the folder given away above, since "/" belongs to root; for other users "/" itself.
  // That one also lies outside the program's folder, yet its row expects the text about the owner,
  // so ownership has to be checked before the place.
  std::string others() const { return ::geteuid() == 0 ? path("theirs") : std::string("/"); }
  // Removes the link itself and not what it points at, then restores the variable, or unsets it if
  // there was none, so later tests in this process find the environment as it was.
  ~Folders() {
    std::filesystem::remove_all(m_runtime);
    if (m_saved_runtime)
      ::setenv("XDG_RUNTIME_DIR", m_saved_runtime->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }
  // Joined but not normalised: path("..") keeps its dots and path("link/.") its final dot, and the
  // command has to see both as written.
  std::string path(const std::string& name) const { return (m_root / name).string(); }
  std::string base() const { return m_root.string(); }
  std::string outside() const { return (m_runtime / "outside").string(); }

 private:
  std::filesystem::path m_runtime;
  std::filesystem::path m_root;
  std::optional<std::string> m_saved_runtime;
};

// A harness whose bridge has the menu module too: trays show menus the page built with it.
struct TrayHarness : Harness {
  // The base constructor has made the bridge by the time the body adds to it, and the module is in
  // place before run is called. Tests that build no menu use the plain Harness.
  explicit TrayHarness(const acl::AccessPolicy& policy, platform::headless::Options options = {})
      : Harness(policy, std::move(options)) {
    bridge->add_module(std::make_shared<modules::MenuModule>(
        config::AppMenuSource{"Quorvane", "1.0.0", "Quorvane", {}, {}}, bridge->menu_followers()));
  }
};

// A menu the page built: Open, a line, and the submenu More with About, disabled.
struct PageMenu {
  // The ids stay 0 until made. The line's id is not kept, as no test refers to it by id.
  platform::ResourceId menu = 0, open = 0, more = 0, about = 0;
};

// An object without a rid gives 0. An error answer is a string, on which value() throws, so a
// refused call ends the test here instead of passing on a made-up id.
platform::ResourceId rid_of(const Answer& made) {
  return made.value.value("rid", platform::ResourceId(0));
}

// Builds from the inside out, because a parent lists the ids of entries that are filed already:
// About goes into More, and Open, the line and More go into the menu. The tray commands later take
// the ids of the menu or of More.
PageMenu make_menu(Harness& h, Controller& c) {
  auto make = [&](const char* kind, json options) {
    return rid_of(call(h, c, "plugin:menu|new", {{"kind", kind}, {"options", options}}));
  };
  PageMenu m;
  m.open = make("MenuItem", {{"id", "open"}, {"text", "Open"}});
  const auto line = make("Predefined", {{"item", "Separator"}});
  m.about = make("MenuItem", {{"id", "about"}, {"text", "About"}, {"enabled", false}});
  m.more = make("Submenu", {{"id", "more"}, {"text", "More"}, {"items", {m.about}}});
  m.menu = make("Menu", {{"id", "tray-menu"}, {"items", {m.open, line, m.more}}});
  return m;
}

// The menu a tray must show for what make_menu built. Items appear under an id made from their
// resource id, not under the page's "open" and "about", while the menu and the submenu keep the
// page's ids. The nullopt marks an item that is no check item.
platform::Menu expected_menu(const PageMenu& m) {
  using modules::MenuModule;
  platform::Menu menu;
  menu.id = "tray-menu";
  menu.entries = {platform::MenuItem{MenuModule::platform_id(m.open), "Open", true, std::nullopt},
                  platform::Separator{},
                  platform::Submenu{"more",
                                    "More",
                                    true,
                                    {platform::MenuItem{MenuModule::platform_id(m.about), "About", false,
                                                        std::nullopt}}}};
  return menu;
}

// What the rows refer to: the tray "t" made with a 1 x 1 image, that image, and a menu.
struct Made {
  platform::ResourceId tray = 0;
  platform::ResourceId image = 0;
  // Borrowed: the test's local object owns the folders and outlives the run.
  const Folders* folders = nullptr;
  PageMenu menu;
};

using PayloadOf = std::function<json(const Made&)>;
using AnswerOf = std::function<json(const Made&)>;
using SettingsCheck = std::function<void(const platform::PageTraySpec&, const Made&)>;

// Payload, answer and check are functions because the table is filled before any test runs, when
// no resource has an id yet. They receive the ids once the set-up calls have made them.
struct TrayCase {
  const char* name;
  const char* command;
  PayloadOf payload;
  const char* status;  // "ok" or "error"
  AnswerOf answer;
  // Of the tray "t" after the call; none: unchanged.
  SettingsCheck check = nullptr;
};

// Captured by value, since the lambda stays in the table long after the argument is gone.
PayloadOf fixed(json payload) {
  return [payload](const Made&) { return payload; };
}
// For answers that depend on no id; is(nullptr) expects JSON null, the answer of a setter that
// worked.
AnswerOf is(json value) {
  return [value](const Made&) { return value; };
}
// The tray's id is read when the row runs, not when it is written. The key is kept as a pointer
// and not copied, so it must be a literal or otherwise outlive the table.
PayloadOf on_tray(const char* key, json value) {
  return [key, value](const Made& m) { return json{{"rid", m.tray}, {key, value}}; };
}
// The text for an id the table does not hold. An id that is held but belongs to the wrong kind of
// resource gets another text, and the rows keep the two apart.
std::string invalid(platform::ResourceId rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

// Each row starts from the same state: the menu, the image and the tray "t" with the tooltip
// "Quorvane". A row with a check looks at the setting it changes, and one without demands that the
// compared settings stay, which covers refusals, lookups and a new tray beside "t".
const TrayCase kCases[] = {
    {"NewGeneratesAnId", "new", fixed(json::object()), "ok",
     // A fresh id, which nothing can foretell: null stands for it.
     is(json{{"rid", nullptr}, {"id", "tray-1"}})},
    {"NewDuplicateId", "new", fixed(json{{"id", "t"}}), "error",
     is("a tray icon with the id \"t\" exists already")},
    {"NewMenuNeverMade", "new", fixed(json{{"menu", 999999}}), "error", is(invalid(999999))},
    {"NewMenuAnImage", "new",
     [](const Made& m) {
       // The image's id is live, so this refusal is about the kind of the resource and not about
       // an unknown id.
       return json{{"menu", m.image}};
     },
     "error",
     [](const Made& m) {
       return json("The resource id " + std::to_string(m.image) + " is not a menu or menu item.");
     }},
    {"NewMenuAnItem", "new",
     [](const Made& m) {
       // An item comes from the menu module but has no entries to show. It passes the check an
       // image fails and is stopped by a second one, hence the different text.
       return json{{"menu", m.menu.open}};
     },
     "error",
     [](const Made& m) {
       return json("The resource id " + std::to_string(m.menu.open) + " is not a menu or submenu.");
     }},
    {"NewMenuInlineData", "new", fixed(json{{"menu", {{"items", json::array()}}}}), "error",
     is("invalid args `menu` for command `new`: [json.exception.type_error.302] type must be number, but is object")},
    {"NewIconNeverMade", "new", fixed(json{{"icon", 999999}}), "error", is(invalid(999999))},
    {"NewIconNotAnImage", "new",
     [](const Made& m) {
       return json{{"icon", m.tray}};
     },
     "error",
     [](const Made& m) {
       return json("The resource id " + std::to_string(m.tray) + " is not an image.");
     }},
    {"NewTemplateNotBoolean", "new", fixed(json{{"iconAsTemplate", 1}}), "error",
     is("invalid args `iconAsTemplate` for command `new`: invalid type: 1, expected a boolean")},
    {"GetById", "get_by_id", fixed(json{{"id", "t"}}), "ok", [](const Made& m) { return json(m.tray); }},
    {"GetByUnknownId", "get_by_id", fixed(json{{"id", "u"}}), "ok", is(nullptr)},
    {"GetByIdMissingKey", "get_by_id", fixed(json::object()), "error",
     is("invalid args `id` for command `get_by_id`: command get_by_id missing required key id")},
    {"RemoveByUnknownId", "remove_by_id", fixed(json{{"id", "u"}}), "ok", is(false)},
    {"SetTooltip", "set_tooltip", on_tray("tooltip", "Sync"), "ok", is(nullptr),
     [](const platform::PageTraySpec& s, const Made&) { EXPECT_EQ(s.tooltip, "Sync"); }},
    {"SetTooltipNull", "set_tooltip", on_tray("tooltip", nullptr), "ok", is(nullptr),
     [](const platform::PageTraySpec& s, const Made&) { EXPECT_EQ(s.tooltip, std::nullopt); }},
    {"SetTitle", "set_title", on_tray("title", "3 new"), "ok", is(nullptr),
     [](const platform::PageTraySpec& s, const Made&) { EXPECT_EQ(s.title, "3 new"); }},
    {"SetVisible", "set_visible", on_tray("visible", false), "ok", is(nullptr),
     [](const platform::PageTraySpec& s, const Made&) { EXPECT_FALSE(s.visible); }},
    {"SetVisibleNotBoolean", "set_visible", on_tray("visible", "no"), "error",
     is("invalid args `visible` for command `set_visible`: invalid type: \"no\", expected a boolean")},
    {"SetIconAsTemplate", "set_icon_as_template", on_tray("asTemplate", true), "ok", is(nullptr),
     [](const platform::PageTraySpec& s, const Made&) { EXPECT_TRUE(s.icon_is_template); }},
    {"SetShowMenuOnLeftClick", "set_show_menu_on_left_click", on_tray("onLeft", false), "ok",
     is(nullptr),
     [](const platform::PageTraySpec& s, const Made&) { EXPECT_FALSE(s.show_menu_on_left_click); }},
    {"SetMenu", "set_menu",
     [](const Made& m) {
       return json{{"rid", m.tray}, {"menu", m.menu.menu}};
     },
     "ok", is(nullptr),
     [](const platform::PageTraySpec& s, const Made& m) { EXPECT_EQ(s.menu, expected_menu(m.menu)); }},
    {"SetMenuASubmenu", "set_menu",
     [](const Made& m) {
       return json{{"rid", m.tray}, {"menu", m.menu.more}};
     },
     "ok", is(nullptr),
     [](const platform::PageTraySpec& s, const Made& m) {
       ASSERT_TRUE(s.menu.has_value());
       // A submenu can serve as the whole menu, its entries becoming the top level. More is entry
       // 2, after Open and the line, so the tray must show just the disabled About.
       EXPECT_EQ(s.menu->entries, std::get<platform::Submenu>(expected_menu(m.menu).entries[2]).entries);
     }},
    {"SetMenuAnItem", "set_menu",
     [](const Made& m) {
       return json{{"rid", m.tray}, {"menu", m.menu.about}};
     },
     "error",
     [](const Made& m) {
       return json("The resource id " + std::to_string(m.menu.about) + " is not a menu or submenu.");
     }},
    {"SetMenuNull", "set_menu", on_tray("menu", nullptr), "ok", is(nullptr),
     [](const platform::PageTraySpec& s, const Made&) { EXPECT_EQ(s.menu, std::nullopt); }},
    {"SetIconNull", "set_icon", on_tray("icon", nullptr), "ok", is(nullptr),
     [](const platform::PageTraySpec& s, const Made&) { EXPECT_FALSE(s.icon.has_value()); }},
    {"SetIconOfUnknownTray", "set_icon", fixed(json{{"rid", 424242}, {"icon", nullptr}}), "error",
     is(invalid(424242))},
    {"SetTitleOnAnImage", "set_title",
     [](const Made& m) {
       return json{{"rid", m.image}, {"title", "x"}};
     },
     "error",
     [](const Made& m) {
       return json("The resource id " + std::to_string(m.image) + " is not a tray icon.");
     }},
    // The icon folder comes from the page: only a folder of this user's that nobody else
    // may write to, named without a symbolic link.
    {"TempDirOwnFolder", "set_temp_dir_path",
     [](const Made& m) {
       // Meets every condition at once: a real directory, owned by this user, mode 0700, below the
       // program's folder.
       return json{{"rid", m.tray}, {"path", m.folders->path("mine")}};
     },
     "ok", is(nullptr),
     [](const platform::PageTraySpec& s, const Made& m) {
       EXPECT_EQ(s.icon_folder, m.folders->path("mine"));
     }},
    {"TempDirTheProgramsFolder", "set_temp_dir_path",
     [](const Made& m) {
       // The edge of the rule: the program's folder itself counts as inside.
       return json{{"rid", m.tray}, {"path", m.folders->base()}};
     },
     "ok", is(nullptr),
     [](const platform::PageTraySpec& s, const Made& m) {
       EXPECT_EQ(s.icon_folder, m.folders->base());
     }},
    // The user's own folders elsewhere (the home folder, another runtime folder) are no place
    // for files a page has written.
    {"TempDirOutsideTheProgramsFolder", "set_temp_dir_path",
     [](const Made& m) {
       // Owned by this user with mode 0700, just as "mine" is, so only its place beside the
       // program's folder can cause the refusal.
       return json{{"rid", m.tray}, {"path", m.folders->outside()}};
     },
     "error",
     [](const Made& m) {
       return json("the folder \"" + m.folders->outside() +
                   "\" is not inside the program's runtime folder \"" + m.folders->base() + "\"");
     }},
    {"TempDirAboveTheProgramsFolder", "set_temp_dir_path",
     [](const Made& m) {
       // The text begins with the program's folder, so comparing prefixes alone would accept it.
       // Resolved, it is the runtime directory one level up, and the answer speaks of the place,
       // not of the dots.
       return json{{"rid", m.tray}, {"path", m.folders->path("..")}};
     },
     "error",
     [](const Made& m) {
       return json("the folder \"" + m.folders->path("..") +
                   "\" is not inside the program's runtime folder \"" + m.folders->base() + "\"");
     }},
    {"TempDirNullIsTheDefault", "set_temp_dir_path", on_tray("path", nullptr), "ok", is(nullptr),
     [](const platform::PageTraySpec& s, const Made&) { EXPECT_EQ(s.icon_folder, std::nullopt); }},
    {"TempDirRelative", "set_temp_dir_path", on_tray("path", "icons"), "error",
     is("the folder \"icons\" is not an absolute path")},
    {"TempDirMissing", "set_temp_dir_path",
     [](const Made& m) {
       // Nothing creates this folder; the end of the text is the system's own message for a
       // missing path.
       return json{{"rid", m.tray}, {"path", m.folders->path("none")}};
     },
     "error",
     [](const Made& m) {
       return json("the folder \"" + m.folders->path("none") +
                   "\" cannot be used: No such file or directory");
     }},
    {"TempDirAFile", "set_temp_dir_path",
     [](const Made& m) {
       return json{{"rid", m.tray}, {"path", m.folders->path("file")}};
     },
     "error",
     [](const Made& m) {
       return json("the folder \"" + m.folders->path("file") + "\" is not a directory");
     }},
    {"TempDirASymlink", "set_temp_dir_path",
     [](const Made& m) {
       // The last part of the path is the link itself, which can be seen without following it.
       return json{{"rid", m.tray}, {"path", m.folders->path("link")}};
     },
     "error",
     [](const Made& m) {
       return json("the folder \"" + m.folders->path("link") + "\" is a symbolic link");
     }},
    {"TempDirThroughASymlink", "set_temp_dir_path",
     [](const Made& m) {
       // With "/." at the end the last part is a directory, so looking at it alone would not
       // reveal the link on the way. This takes a check of the whole path, with a text of its own.
       return json{{"rid", m.tray}, {"path", m.folders->path("link/.")}};
     },
     "error",
     [](const Made& m) {
       return json("the folder \"" + m.folders->path("link/.") +
                   "\" is reached through a symbolic link or \"..\"");
     }},
    {"TempDirWritableByOthers", "set_temp_dir_path",
     [](const Made& m) {
       // Owned and in the right place; only the mode 0777 is wrong.
       return json{{"rid", m.tray}, {"path", m.folders->path("shared")}};
     },
     "error",
     [](const Made& m) {
       return json("the folder \"" + m.folders->path("shared") + "\" is writable by other users");
     }},
    {"TempDirNotOwned", "set_temp_dir_path",
     [](const Made& m) {
       // The folder depends on who runs the tests, so payload and expected text both ask others().
       return json{{"rid", m.tray}, {"path", m.folders->others()}};
     },
     "error",
     [](const Made& m) {
       return json("the folder \"" + m.folders->others() + "\" is not owned by this user");
     }},
};

class TrayCommand : public ::testing::TestWithParam<TrayCase> {};

// Builds the common state, runs the row's command and compares answer and settings. The tray is
// looked at through the backend's record and not through a command, so a setter that answers ok
// without reaching the tray is caught.
TEST_P(TrayCommand, AnswersAndChangesTheTray) {
  const TrayCase& t = GetParam();
  AllowAll policy;
  TrayHarness h(policy);
  // Must stand before run, as the commands find the program's folder through the variable it sets.
  Folders folders;
  h.run([&](Controller& c) {
    Made made{0, 0, &folders, make_menu(h, c)};
    auto image = call(h, c, "plugin:image|new", {{"rgba", {0, 0, 0, 255}}, {"width", 1}, {"height", 1}});
    ASSERT_EQ(image.status, "ok");
    made.image = image.value.get<platform::ResourceId>();
    auto tray =
        call(h, c, "plugin:tray|new", {{"id", "t"}, {"icon", made.image}, {"tooltip", "Quorvane"}});
    ASSERT_EQ(tray.status, "ok") << tray.value;
    made.tray = tray.value["rid"].get<platform::ResourceId>();
    // The extra parentheses keep the commas between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(tray.value, (json{{"rid", made.tray}, {"id", "t"}}));
    // A copy on purpose: a reference would follow the change, and the comparisons below would then
    // compare the record with itself.
    const platform::PageTraySpec before = c.page_trays().at(0)->settings;

    auto answer = call(h, c, std::string("plugin:tray|") + t.command, t.payload(made));
    EXPECT_EQ(answer.status, t.status);
    json expected = t.answer(made);
    // Only NewGeneratesAnId has a null rid in its expected object. The new id must be an unsigned
    // number other than the tray's, and is then written into the expectation so that the
    // comparison still covers the generated id and any extra key. The last condition avoids
    // indexing an error string.
    if (expected.is_object() && expected.contains("rid") && expected["rid"].is_null() &&
        answer.value.is_object()) {
      EXPECT_TRUE(answer.value["rid"].is_number_unsigned()) << answer.value;
      EXPECT_NE(answer.value["rid"], made.tray);
      expected["rid"] = answer.value["rid"];
    }
    EXPECT_EQ(answer.value, expected);

    const platform::PageTraySpec& after = c.page_trays().at(0)->settings;
    // No row takes "t" away, and RemoveByUnknownId in particular must leave it in place.
    EXPECT_TRUE(c.page_trays().at(0)->present);
    if (t.check) {
      t.check(after, made);
    } else {
      EXPECT_EQ(after.tooltip, before.tooltip);
      EXPECT_EQ(after.title, before.title);
      EXPECT_EQ(after.visible, before.visible);
      EXPECT_EQ(after.menu, before.menu);
      EXPECT_EQ(after.icon_folder, before.icon_folder);
      // Only whether there is an icon is compared, not its pixels.
      EXPECT_EQ(after.icon.has_value(), before.icon.has_value());
    }
    // A refused new leaves no tray behind.
    if (std::string(t.command) == "new" && std::string(t.status) == "error") {
      // A tray that was removed keeps its record with present false, so a count of 1 means the
      // refused one was not shown even for a moment.
      EXPECT_EQ(c.page_trays().size(), 1u);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, TrayCommand, ::testing::ValuesIn(kCases),
                         [](const auto& i) { return std::string(i.param.name); });

// Gives all settings in one call, where the table above changes them one at a time, and so shows
// that new passes each to the right field.
TEST(TrayModule, NewShowsEverySettingOnTheTray) {
  AllowAll policy;
  TrayHarness h(policy);
  h.run([&](Controller& c) {
    const PageMenu menu = make_menu(h, c);
    // Two pixels by one take 2 * 1 * 4 = 8 bytes. All eight differ, so swapped pixels or channels
    // would show in the comparison below.
    auto image = call(h, c, "plugin:image|new",
                      {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
    auto made = call(h, c, "plugin:tray|new",
                     {{"id", "sync"},
                      {"icon", image.value},
                      {"menu", menu.menu},
                      {"tooltip", "Sync"},
                      {"title", "Idle"},
                      {"iconAsTemplate", true},
                      {"menuOnLeftClick", false}});
    ASSERT_EQ(made.status, "ok") << made.value;
    ASSERT_EQ(c.page_trays().size(), 1u);
    const PageTrayRecord& record = *c.page_trays()[0];
    EXPECT_TRUE(record.present);
    ASSERT_TRUE(record.settings.icon.has_value());
    EXPECT_EQ(record.settings.icon->width(), 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(record.settings.icon->rgba().begin(),
                                        record.settings.icon->rgba().end()),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(record.settings.menu, expected_menu(menu));
    EXPECT_EQ(record.settings.tooltip, "Sync");
    EXPECT_EQ(record.settings.title, "Idle");
    EXPECT_TRUE(record.settings.icon_is_template);
    EXPECT_FALSE(record.settings.show_menu_on_left_click);
    // Not among the arguments: a new tray is visible unless told otherwise.
    EXPECT_TRUE(record.settings.visible);
    // The shell's own tray is another thing: the page's is not built through it.
    EXPECT_TRUE(c.trays().empty());
  });
}

// Every way a tray goes: remove_by_id, resources|close, a new page; after each the id is
// free again and the rid is invalid.
enum class Release { RemoveById, ResourcesClose, Reload };
class TrayRelease : public ::testing::TestWithParam<Release> {};

// Removes the tray in the way the parameter says and then expects the same aftermath from each. It
// uses the plain Harness, since the tray has no menu.
TEST_P(TrayRelease, TakesTheTrayAwayAndFreesItsId) {
  AllowAll policy;
  Harness h(policy);
  h.run([&](Controller& c) {
    auto made = call(h, c, "plugin:tray|new", {{"id", "t"}});
    ASSERT_EQ(made.status, "ok");
    const auto rid = made.value["rid"].get<platform::ResourceId>();
    switch (GetParam()) {
      case Release::RemoveById:
        // The second call finds nothing and answers false, not an error, so a page may repeat it.
        EXPECT_EQ(call(h, c, "plugin:tray|remove_by_id", {{"id", "t"}}).value, true);
        EXPECT_EQ(call(h, c, "plugin:tray|remove_by_id", {{"id", "t"}}).value, false);
        break;
      case Release::ResourcesClose:
        EXPECT_EQ(call(h, c, "plugin:resources|close", {{"rid", rid}}).status, "ok");
        break;
      // No command names the tray here; the load itself has to empty the table.
      case Release::Reload: ASSERT_TRUE(c.navigate_page("main", kPageUrl).has_value()); break;
    }
    EXPECT_FALSE(c.page_trays().at(0)->present);
    // Zero because the tray was the only resource filed, so no helper entry may stay behind
    // either.
    EXPECT_EQ(c.app().get_webview("main")->resources().size(), 0u);
    EXPECT_EQ(call(h, c, "plugin:tray|get_by_id", {{"id", "t"}}).value, nullptr);
    EXPECT_EQ(call(h, c, "plugin:tray|set_title", {{"rid", rid}, {"title", "x"}}).value, invalid(rid));
    auto closed = call(h, c, "plugin:resources|close", {{"rid", rid}});
    EXPECT_EQ(closed.status, "error");
    EXPECT_EQ(closed.value, invalid(rid));
    // The id of a living tray is refused as existing already, so an ok here proves that it is free
    // again.
    EXPECT_EQ(call(h, c, "plugin:tray|new", {{"id", "t"}}).status, "ok");
  });
}

INSTANTIATE_TEST_SUITE_P(Bridge, TrayRelease,
                         ::testing::Values(Release::RemoveById, Release::ResourcesClose,
                                           Release::Reload),
                         [](const auto& i) {
                           // Without a default label a compiler can warn about an enumerator that
                           // has no name here; the return after the switch covers values outside
                           // the enumeration.
                           switch (i.param) {
                             case Release::RemoveById: return std::string("RemoveById");
                             case Release::ResourcesClose: return std::string("ResourcesClose");
                             case Release::Reload: return std::string("Reload");
                           }
                           return std::string();
                         });

// Returns, in order, the scripts evaluated in the page from index from on that contain the text.
// Callers take the count before the action they test, so earlier scripts do not match. It is a
// plain substring search, so some callers include the quotes to avoid longer words.
std::vector<std::string> scripts_naming(Controller& c, std::size_t from, const std::string& text) {
  const auto scripts = c.evaluated_scripts("main");
  std::vector<std::string> found;
  for (std::size_t i = from; i < scripts.size(); ++i)
    if (scripts[i].find(text) != std::string::npos) found.push_back(scripts[i]);
  return found;
}

// One choice in the tray must cause two scripts in the page, the tray-event and the message on the
// item's channel, and no application-wide menu event.
TEST(TrayModule, MenuSelectionsReachTheBuildingPageOnly) {
  AllowAll policy;
  TrayHarness h(policy);
  h.run([&](Controller& c) {
    std::vector<std::string> app_wide;
    c.app().on_menu_event([&](platform::App&, const std::string& id) { app_wide.push_back(id); });
    auto listened =
        call(h, c, "plugin:event|listen",
             {{"event", modules::tray_event_name()}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
    ASSERT_EQ(listened.status, "ok");
    // The item's own channel hears its choice too, as from any page-built menu.
    const auto check = rid_of(call(h, c, "plugin:menu|new",
                                   {{"kind", "Check"},
                                    {"options", {{"id", "mute"}, {"text", "Mute"}}},
                                    {"handler", "__CHANNEL__:41"}}));
    const auto menu =
        rid_of(call(h, c, "plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {check}}}}}));
    ASSERT_EQ(call(h, c, "plugin:tray|new", {{"id", "t"}, {"menu", menu}}).status, "ok");
    // The backend knows the item by this id, while the event must name it "mute", the id the page
    // gave.
    const std::string item = modules::MenuModule::platform_id(check);

    // Taken after the set-up, so only scripts caused by the choices below are counted.
    const std::size_t from = c.evaluated_scripts("main").size();
    ASSERT_TRUE(c.select_page_tray_item(0, item));
    ASSERT_TRUE(c.select_menu_item("show"));  // another menu's item
    // The selections above are only queued, and their handlers run here. The last part of the test
    // uses the same gap to take the tray away while a choice is pending.
    c.drain();
    const auto deliveries = scripts_naming(c, from, modules::tray_event_name());
    ASSERT_EQ(deliveries.size(), 1u);
    // The second closing brace ends the event itself, so the payload must hold these two keys and
    // nothing may follow it.
    EXPECT_NE(deliveries[0].find(R"("payload":{"id":"t","item":"mute"}})"), std::string::npos)
        << deliveries[0];
    EXPECT_EQ(scripts_naming(c, from, "\"mute\"").size(), 2u) << "the tray event and the item's channel";
    // "show" does arrive, which proves that the listener works and that "mute" was kept from it.
    EXPECT_EQ(app_wide, std::vector<std::string>{"show"});
    // The check item toggled, and the tray shows it so.
    EXPECT_EQ(call(h, c, "plugin:menu|is_checked", {{"rid", check}}).value, true);
    EXPECT_EQ(std::get<platform::MenuItem>(c.page_trays().at(0)->settings.menu->entries.at(0)).checked,
              true);

    // A selection still queued when its tray goes (the page is replaced) reaches nobody.
    ASSERT_TRUE(c.select_page_tray_item(0, item));
    // Releases everything the page filed, between the choice and the drain. Clearing the table
    // directly avoids a page load, whose own scripts could disturb the count.
    c.app().get_webview("main")->resources().clear();
    const std::size_t after_removal = c.evaluated_scripts("main").size();
    c.drain();
    EXPECT_EQ(c.evaluated_scripts("main").size(), after_removal);
    // The tray is gone, so the selection itself now reports failure and queues nothing.
    EXPECT_FALSE(c.select_page_tray_item(0, item));
  });
}

// The tray shows its menu as it is: changes made after it was set show at once, and the
// menu stays while the tray has it, even when the page closes the menu's own resources.
TEST(TrayModule, ShowsLaterChangesOfItsMenu) {
  AllowAll policy;
  TrayHarness h(policy);
  h.run([&](Controller& c) {
    const PageMenu menu = make_menu(h, c);
    ASSERT_EQ(
        call(h, c, "plugin:event|listen",
             {{"event", modules::tray_event_name()}, {"target", {{"kind", "Any"}}}, {"handler", 7}})
            .status,
        "ok");
    ASSERT_EQ(call(h, c, "plugin:tray|new", {{"id", "t"}, {"menu", menu.menu}}).status, "ok");
    // Reads the record afresh each time and returns a copy, so a call after a change sees the new
    // state. It throws if the tray has no menu.
    auto shown = [&] { return c.page_trays().at(0)->settings.menu.value(); };
    ASSERT_EQ(call(h, c, "plugin:menu|set_text", {{"rid", menu.open}, {"text", "Open Again"}}).status,
              "ok");
    EXPECT_EQ(std::get<platform::MenuItem>(shown().entries.at(0)).text, "Open Again");
    ASSERT_EQ(call(h, c, "plugin:menu|set_enabled", {{"rid", menu.about}, {"enabled", true}}).status,
              "ok");
    // Positions count from 0, so this takes out the line between Open and More.
    ASSERT_EQ(call(h, c, "plugin:menu|remove_at", {{"rid", menu.menu}, {"position", 1}}).status, "ok");
    platform::Menu want = expected_menu(menu);
    std::get<platform::MenuItem>(want.entries[0]).text = "Open Again";
    // Must come before the erase below, which moves More from index 2 to 1.
    std::get<platform::MenuItem>(std::get<platform::Submenu>(want.entries[2]).entries[0]).enabled = true;
    want.entries.erase(want.entries.begin() + 1);
    EXPECT_EQ(shown(), want);

    // Closes the menu, both items and the submenu but not the tray, whose own hold must keep the
    // content alive.
    for (auto rid : {menu.menu, menu.open, menu.more, menu.about})
      ASSERT_EQ(call(h, c, "plugin:resources|close", {{"rid", rid}}).status, "ok");
    EXPECT_EQ(shown(), want);
    // This id was made from a resource id that is closed by now, and the choice must still find
    // its item.
    ASSERT_TRUE(c.select_page_tray_item(0, modules::MenuModule::platform_id(menu.open)));
    // May be taken after the selection, because nothing reaches the page before the drain.
    const std::size_t from = c.evaluated_scripts("main").size();
    c.drain();
    // Exactly one, the tray-event: unlike the check item of the test above, Open was made without
    // a handler and has no channel of its own.
    EXPECT_EQ(scripts_naming(c, from, R"("item":"open")").size(), 1u);
  });
}

TEST(TrayModule, UnavailableStatusAreaIsAnError) {
  AllowAll policy;
  platform::headless::Options options;
  // Makes the backend refuse tray icons, as on a desktop where nothing shows them.
  options.tray = platform::headless::TraySupport::Unavailable;
  Harness h(policy, options);
  h.run([&](Controller& c) {
    auto made = call(h, c, "plugin:tray|new", {{"id", "t"}});
    EXPECT_EQ(made.status, "error");
    EXPECT_EQ(made.value, "no status notifier host is running: the tray icon cannot be shown");
    // The refused tray leaves no entry under its id, so the lookup answers null as for an id that
    // was not used.
    EXPECT_EQ(call(h, c, "plugin:tray|get_by_id", {{"id", "t"}}).value, nullptr);
  });
}

// Each tray is an item on the bus and icon files: a page shows a bounded number at once, and
// those it lets go of (closed, removed, gone with their page) make room again.
TEST(TrayModule, APageShowsABoundedNumberOfTraysAtOnce) {
  AllowAll policy;
  Harness h(policy);
  h.run([&](Controller& c) {
    std::vector<json> made;
    for (std::size_t n = 0; n < modules::kMaxPageTrays; ++n) {
      // Without an id each call gets a generated one. Two alike would be refused as duplicates, so
      // the assertion also shows that they differ.
      auto tray = call(h, c, "plugin:tray|new", json::object());
      ASSERT_EQ(tray.status, "ok") << tray.value;
      made.push_back(tray.value);
    }
    // The loop follows kMaxPageTrays, but this text has the number written out, so a change of the
    // limit has to be made here as well.
    const std::string full = "a page may show at most 16 tray icons at once";
    auto refused = call(h, c, "plugin:tray|new", {{"id", "one-more"}});
    EXPECT_EQ(refused.status, "error");
    EXPECT_EQ(refused.value, full);
    // The count equals the limit, so the refused tray has no record either.
    EXPECT_EQ(c.page_trays().size(), modules::kMaxPageTrays);
    ASSERT_EQ(call(h, c, "plugin:resources|close", {{"rid", made[0]["rid"]}}).status, "ok");
    // Closing one tray makes room for exactly one: this call fills the limit again and the next is
    // refused. It also shows that the earlier refusal did not reserve the id "one-more".
    EXPECT_EQ(call(h, c, "plugin:tray|new", {{"id", "one-more"}}).status, "ok");
    EXPECT_EQ(call(h, c, "plugin:tray|new", json::object()).value, full);
    // Removal by id must give the place back just as closing does. The second tray is used because
    // the first is closed already.
    ASSERT_EQ(call(h, c, "plugin:tray|remove_by_id", {{"id", made[1]["id"]}}).value, true);
    EXPECT_EQ(call(h, c, "plugin:tray|new", json::object()).status, "ok");
    ASSERT_TRUE(c.navigate_page("main", kPageUrl).has_value());
    c.drain();
    // A full set fits again, so the load gave back every place and not just some.
    for (std::size_t n = 0; n < modules::kMaxPageTrays; ++n)
      ASSERT_EQ(call(h, c, "plugin:tray|new", json::object()).status, "ok") << n;
  });
}

// Without a runtime directory there is no program folder, and no folder a page names is taken.
TEST(TrayModule, NoFolderIsTakenWithoutARuntimeDirectory) {
  AllowAll policy;
  Harness h(policy);
  std::optional<std::string> saved;
  // Copied before the variable is unset, because the pointer may not stay valid after that.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) saved = runtime;
  ::unsetenv("XDG_RUNTIME_DIR");
  h.run([&](Controller& c) {
    auto tray = call(h, c, "plugin:tray|new", json::object());
    // The tray itself needs no runtime directory; only naming a folder for its icons does.
    ASSERT_EQ(tray.status, "ok") << tray.value;
    // The path is absolute, so the first simple check passes, and the refusal names the missing
    // variable, not the folder's owner or mode.
    auto refused =
        call(h, c, "plugin:tray|set_temp_dir_path", {{"rid", tray.value["rid"]}, {"path", "/tmp"}});
    EXPECT_EQ(refused.status, "error");
    EXPECT_EQ(refused.value,
              "the folder \"/tmp\" cannot be used: no runtime directory: XDG_RUNTIME_DIR is not set");
    EXPECT_EQ(c.page_trays().at(0)->settings.icon_folder, std::nullopt);
  });
  // Restores the variable for the tests that follow. A failed ASSERT inside run leaves only the
  // lambda, so this line is still reached.
  if (saved) ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
}

}  // namespace
}  // namespace bridge::testing
