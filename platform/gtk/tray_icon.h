#pragma once

// A status-area icon published as a StatusNotifierItem (Ayatana AppIndicator), with its menu
// exported over D-Bus. No tray host is needed for it to exist on the session bus.

#include <memory>
#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/native_menu.h"
#include "platform/menu.h"
#include "platform/types.h"

namespace platform::gtk {

class TrayIcon {
 public:
  // `id` names the item on the bus; it must be unique within the process.
  static Result<std::unique_ptr<TrayIcon>> create(const std::string& id, const TrayIconSpec& tray,
                                                  std::shared_ptr<const MenuCallbacks> callbacks);
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  // Takes the item off the bus and deletes the icon file with its private folder.
  ~TrayIcon();

 private:
  TrayIcon() = default;

  GObjectPtr<GObject> m_indicator;  // the AppIndicator, its header kept out of this one
  GObjectPtr<GtkWidget> m_menu;
  std::string m_icon_dir;
  std::string m_icon_path;
};

}  // namespace platform::gtk
