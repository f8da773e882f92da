/*
 * Builds the same set of page menus for each menu test by sending real commands through the
 * harness, and keeps the rid each command answers under a short name. Test tables are written
 * before any rid exists, so they say "$item" or "$sub", and resolve swaps in the rids once the
 * menus are made. The module has to be added to the harness before the menus are made, since
 * making them calls its commands.
 */
#include "tests/bridge/native/menu_fixture.h"

#include <memory>

#include "bridge/modules/menu_module.h"
#include "config/app_menu.h"

namespace bridge::testing::menus {

json Fixture::resolve(const json& value) const {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    // A string that is exactly "$item" becomes the rid itself, a JSON number, while "id $item is
    // invalid" stays a string with the digits put in. Matching is by plain text, so a new name
    // must not be the beginning of another: with a name "it", "$item" would be cut apart.
    for (const auto& [name, rid] : rids) {
      if (text == "$" + name) return rid;
      for (std::size_t at; (at = text.find("$" + name)) != std::string::npos;)
        text.replace(at, name.size() + 1, rid.dump());
    }
    return text;
  }
  if (value.is_array() || value.is_object()) {
    json out = value;
    // Only the values of an object are visited; its keys stay as written.
    for (auto& element : out) element = resolve(element);
    return out;
  }
  return value;
}

void add_menu_module(Harness& h) {
  h.bridge->add_module(std::make_shared<modules::MenuModule>(
      config::AppMenuSource{"Quorvane", "1.0.0", "Quorvane", {}, {}}, h.bridge->menu_followers()));
}

Fixture make_fixture(Harness& h, Controller& c) {
  Fixture f;
  // Arguments are resolved against the rids stored so far, so the order of the calls matters:
  // "sub" needs item and check, and "bar" needs sub.
  auto made = [&](const char* name, json args) {
    Answer a = call(h, c, "plugin:menu|new", f.resolve(args));
    EXPECT_EQ(a.status, "ok") << name << ": " << a.value;
    f.rids[name] = a.value.value("rid", json());
  };
  made("item", {{"kind", "MenuItem"},
                {"options", {{"id", "save"}, {"text", "Save"}, {"accelerator", "CmdOrCtrl+S"}}},
                {"handler", "__CHANNEL__:41"}});
  made("check", {{"kind", "Check"},
                 {"options", {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}}},
                 {"handler", "__CHANNEL__:42"}});
  made("about",
       {{"kind", "Predefined"}, {"options", {{"id", "about"}, {"item", {{"About", {{"name", "Q"}}}}}}}});
  made("sub", {{"kind", "Submenu"},
               {"options", {{"id", "file"}, {"text", "File"}, {"items", {"$item", "$check"}}}}});
  made("bar", {{"kind", "Menu"}, {"options", {{"id", "bar"}, {"items", {"$sub"}}}}});
  // One pixel of four bytes, 1 * 1 * 4. This command answers the rid itself, not an object with a
  // "rid" member as menu|new does, so it is stored as it is.
  Answer image =
      call(h, c, "plugin:image|new", {{"rgba", {255, 0, 0, 255}}, {"width", 1}, {"height", 1}});
  EXPECT_EQ(image.status, "ok") << image.value;
  f.rids["image"] = image.value;
  return f;
}

}  // namespace bridge::testing::menus
