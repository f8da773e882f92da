#pragma once

// The standard application menu bar, as data: the application menu, File, Edit, View, Window
// and Help. The shell installs it at start-up and the page's menu module hands the same
// structure to a page that asks for it, so it lives here, below both.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/menu.h"

namespace config {

class AppContext;

// The two submenus the system maintains entries in. Page-built menus may not take these ids
// (the menu module refuses them), so a lookup by id always finds the shell's own.
inline constexpr std::string_view kWindowMenuId = "quorvane:window-menu";
inline constexpr std::string_view kHelpMenuId = "quorvane:help-menu";

// Ids of menus and menu items: the next value of one counter, in decimal. The program uses
// process_menu_ids() for every menu, the shell's and the page's alike, so no two ever share
// an id; tests count from their own.
class MenuIds {
 public:
  std::string next() { return std::to_string(++m_last); }

 private:
  std::atomic<std::uint64_t> m_last{0};
};
MenuIds& process_menu_ids();

struct AppMenuSource {
  std::string app_name;  // the application submenu's title and the About panel's name
  std::string version;   // as text
  // The running application's name as the system reports it; empty when it reports none.
  std::string reported_name;
  std::optional<std::string> publisher;  // About's single author, when set
  std::optional<std::string> copyright;
};

// What the context says; the reported name is the product name, which is what the desktop
// shows for this program (its desktop entry's Name).
AppMenuSource app_menu_source(const AppContext& context);

// An item's default text before the mnemonic rule: "About ", "Hide " and "Quit " followed by
// the reported name, trimmed at both ends; the fixed texts of the other items.
std::string standard_item_text(platform::PredefinedAction action, std::string_view reported_name);
// The mnemonic rule: a doubled ampersand shows as one, every other ampersand is dropped.
std::string shown_label(std::string_view stored_text);

base::Result<platform::MenuBar, std::string> default_menu_bar(const AppMenuSource& source, MenuIds& ids);

}  // namespace config
