#include "shell/tray.h"

#include <array>
#include <utility>

#include "base/js_string.h"
#include "config/window.h"
#include "quorvane_shell_embedded.h"
#include "resources/resources.h"

namespace shell {

namespace {

struct Section {
  std::string_view id;
  std::string_view path;
};

constexpr std::array<Section, 4> kSections{{
    {"sorvik", "/sorvik"},
    {"ondrel", "/ondrel"},
    {"library", "/library"},
    {"account", "/account"},
}};

// The function expression, without the file's trailing newline, so that its arguments follow.
std::string_view navigation_function() {
  std::string_view text = embedded::tray_navigation_js_text();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

platform::MenuItem item(std::string id, std::string text) {
  return platform::MenuItem{std::move(id), std::move(text), true, std::nullopt};
}

// Show first, then focus: focusing does nothing on a hidden or minimised window.
platform::Window* bring_forward(platform::App& app) {
  platform::Window* window = app.get_window(config::kMainWindowLabel);
  if (!window) return nullptr;
  (void)window->show();
  (void)window->set_focus();
  return window;
}

}  // namespace

platform::Menu tray_menu() {
  // The platform gives the menu its own id; nothing refers to it.
  return platform::Menu{"",
                        {
                            item("show", "Show Quorvane"),
                            platform::Separator{},
                            item("sorvik", "Start Sorvik"),
                            item("ondrel", "Open Ondrel"),
                            item("library", "Library"),
                            platform::Separator{},
                            item("account", "Manage Account"),
                            platform::Separator{},
                            item("quit", "Quit Quorvane"),
                        }};
}

std::optional<std::string> section_script(std::string_view id) {
  for (const Section& section : kSections)
    if (section.id == id)
      return std::string(navigation_function()) + "(" + base::js_string_literal(section.path) + ");";
  return std::nullopt;
}

base::Result<void, std::string> build_tray_icon(platform::App& app) {
  platform::Menu menu = tray_menu();
  auto icon = platform::Image::from_png(resources::tray_icon_png());
  if (!icon.has_value()) return base::Unexpected{std::move(icon).error().message};
  auto built =
      app.build_tray(platform::TrayIconSpec{std::move(icon).value(), true, std::string(kTrayTooltip),
                                            std::move(menu), std::string(kTraySymbolicIcon)},
                     [&app](const std::string& id) { handle_tray_selection(app, id); });
  if (!built.has_value()) return base::Unexpected{std::move(built).error().message};
  return {};
}

void handle_tray_selection(platform::App& app, const std::string& id) {
  if (id == "show") {
    bring_forward(app);
  } else if (auto script = section_script(id)) {
    if (platform::Window* window = bring_forward(app)) {
      if (platform::Webview* view = window->webview())
        (void)view->evaluate_navigation_script(std::move(*script));
    }
  } else if (id == "quit") {
    // The exit happens in the loop, after this handler has returned. A loop that can no
    // longer take the request is shutting down already: finish the exit here.
    if (!app.request_exit(0).has_value()) {
      app.cleanup_before_exit();
      app.exit_process(0);
    }
  }
}

void DesktopActions::on_action(platform::App& app, const std::string& id) {
  if (m_page_in) return handle_tray_selection(app, id);
  if (m_waiting.size() < kMostWaiting) m_waiting.push_back(id);
}

void DesktopActions::on_page_load(platform::App& app, const platform::Webview& webview) {
  if (m_page_in || webview.window_label() != config::kMainWindowLabel) return;
  m_page_in = true;
  // After the commit's own handlers: the new document is the one the route runs in.
  for (std::string& id : m_waiting)
    (void)app.post([&app, id = std::move(id)] { handle_tray_selection(app, id); });
  m_waiting.clear();
}

}  // namespace shell
