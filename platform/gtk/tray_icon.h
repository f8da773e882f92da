#pragma once

// A status-area icon published as a StatusNotifierItem (Ayatana AppIndicator), with its menu
// exported over D-Bus. No tray host is needed for it to exist on the session bus.

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/native_menu.h"
#include "platform/menu.h"
#include "platform/tray.h"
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

// A tray a page built: the same kind of item, whose settings change while it is shown. Its
// pictures are scaled to what a status area shows and written to files off the main loop.
class PageTrayIcon final : public PageTray, public std::enable_shared_from_this<PageTrayIcon> {
 public:
  // `bus_id` names the item on the bus, unique within the process; the page's own id never
  // reaches the bus. Icon files go in `default_folder` unless the settings name a folder.
  static Result<std::shared_ptr<PageTrayIcon>> create(const std::string& bus_id, PageTraySpec settings,
                                                      std::shared_ptr<const MenuCallbacks> callbacks,
                                                      std::string default_folder);
  PageTrayIcon(const PageTrayIcon&) = delete;
  PageTrayIcon& operator=(const PageTrayIcon&) = delete;
  // Takes the item off the bus and deletes its icon files.
  ~PageTrayIcon() override;

  const PageTraySpec& settings() const override { return m_settings; }
  Result<void> update(PageTraySpec settings) override;

 private:
  // A picture on its way to a file: filled by the writer thread, read after joining it.
  struct IconFile {
    Image image;
    std::string parent;
    std::string name;
    unsigned serial = 0;
    std::string dir, path;  // once written
  };

  PageTrayIcon() = default;
  Result<void> show_icon(const PageTraySpec& settings);
  void remove_icon_file();
  void start_writing(std::shared_ptr<IconFile> file);
  void written();

  std::string m_bus_id;
  std::string m_default_folder;
  std::shared_ptr<IconFile> m_writing;  // with m_writer running or done
  std::shared_ptr<IconFile> m_next;     // the latest picture asked for while one was written
  std::thread m_writer;
  unsigned m_wanted_serial = 0;  // the picture the tray should show
  PageTraySpec m_settings;
  std::shared_ptr<const MenuCallbacks> m_callbacks;
  GObjectPtr<GObject> m_indicator;
  GObjectPtr<GtkWidget> m_menu;
  std::string m_icon_dir;
  std::string m_icon_path;
  unsigned m_icon_serial = 0;
};

}  // namespace platform::gtk
