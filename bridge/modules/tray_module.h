#pragma once

// "plugin:tray|...": tray icons the page builds beside the shell's own. Each lives in the
// calling webview's resource table until the page closes it ("plugin:resources|close" or
// remove_by_id), a new page load replaces the page, or the exit clean-up clears the tables.
// Selections in a page-built tray's menu reach that page as the tray-event; they never reach
// the shell's own tray handler, and the shell's tray never reaches the page.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "bridge/menu_followers.h"
#include "bridge/module.h"
#include "bridge/modules/base_directories.h"
#include "bridge/modules/menu_module.h"
#include "platform/menu.h"
#include "platform/tray.h"

namespace bridge::modules {

// The event a page-built tray's menu selection sends to the page that built it, with the
// payload { id: tray id, item: item id }.
std::string tray_event_name();

// The trays one page may show at once.
inline constexpr std::size_t kMaxPageTrays = 16;

// A folder the page names for the tray's icon files: an absolute path without symbolic links
// to an existing directory that this user owns and nobody else may write to, and that is
// `base` or inside it. The error is the text the page gets.
base::Result<std::filesystem::path, std::string> check_icon_folder(const std::string& path,
                                                                   const std::filesystem::path& base);

class TrayModule final : public Module {
 public:
  // `sources` give the user's runtime directory and the application's identifier, which name
  // the program's runtime folder, the only place icon files may go. A tray follows its
  // menu's changes in `followers`, which the menu module tells of them.
  TrayModule(DirectorySources sources, std::shared_ptr<MenuFollowers> followers);

 private:
  struct Entry {
    std::string webview_label;
    platform::ResourceId rid = 0;
    std::weak_ptr<platform::PageTray> tray;
  };

  void create(const Invocation& invocation);
  void get_by_id(const Invocation& invocation);
  void remove_by_id(const Invocation& invocation);
  static void set_menu(const Invocation& invocation);
  // The commands that change one setting of the tray under `rid`.
  using Change =
      std::function<base::Result<void, std::string>(const Invocation&, platform::PageTraySpec&)>;
  static Command setter(std::string name, Arg value, Change change);

  // The live tray of that page id; forgets an entry whose tray is gone.
  const Entry* find_live(const std::string& id);

  base::Result<std::filesystem::path, std::string> icon_base() const;

  DirectorySources m_sources;
  std::shared_ptr<MenuFollowers> m_followers;
  // Page id -> tray. Main thread only: every command runs there.
  std::map<std::string, Entry> m_trays;
  std::uint64_t m_next_generated_id = 1;
};

}  // namespace bridge::modules
