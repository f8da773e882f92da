#pragma once

// The menu-bar icon and its menu: bring the main window forward, send its page to one of
// four sections of the hosted application, or quit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/app.h"

namespace shell {

inline constexpr std::string_view kTrayTooltip = "Quorvane";
// The template image as the icon theme's symbolic icon: installed under hicolor by the
// package, kept beside the program by a build (resources/icons/tray-symbolic.svg).
inline constexpr std::string_view kTraySymbolicIcon = "com.quorvane.desktop-tray-symbolic";

// The nine entries in display order: items with their ids and labels, and separators.
platform::Menu tray_menu();

// The script that sends the main window's page to the section `id` names, if it names one:
// the navigation function of tray_navigation.js called with the section's path.
std::optional<std::string> section_script(std::string_view id);

// Builds the icon (decoded from the built-in PNG, drawn as a template) with its menu, whose
// selections go to handle_tray_selection. Its error fails start-up.
base::Result<void, std::string> build_tray_icon(platform::App& app);

// Acts on the tray's item ids (the desktop actions share them); an id it does not know does
// nothing. Stateless; the results of window and page operations are ignored.
void handle_tray_selection(platform::App& app, const std::string& id);

// The desktop entry's actions (a launcher's menu) do what the tray's items of the same ids
// do. The session bus may start the program for one; it then comes before the main window's
// first page is in, and a section route run in the empty document before that page would be
// lost with it: actions wait for the page (a few at most, the rest are dropped).
class DesktopActions {
 public:
  static constexpr std::size_t kMostWaiting = 8;

  void on_action(platform::App& app, const std::string& id);
  void on_page_load(platform::App& app, const platform::Webview& webview);

 private:
  bool m_page_in = false;
  std::vector<std::string> m_waiting;
};

}  // namespace shell
