#include "platform/gtk/tray_icon.h"

#include <glib/gstdio.h>

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/main_loop.h"
#include "platform/gtk/pixbuf.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
#include <libayatana-appindicator/app-indicator.h>
G_GNUC_END_IGNORE_DEPRECATIONS

namespace platform::gtk {
namespace {

// The indicator protocol carries an icon name or a file, never pixels, so the image has to
// become a file. It lives in a folder of its own, readable by this user only, and goes at
// clean-up.
Result<std::pair<std::string, std::string>> write_icon(const std::string& id, const Image& image) {
  std::string stem;
  for (char c : id) stem += (g_ascii_isalnum(c) || c == '.' || c == '-' || c == '_') ? c : '_';
  std::string folder_template =
      std::string(g_get_user_runtime_dir()) + G_DIR_SEPARATOR_S + stem + "-XXXXXX";
  gchar* folder = g_mkdtemp_full(folder_template.data(), 0700);
  if (!folder) return fail("cannot create a private folder for the tray icon");
  std::string dir = folder;  // g_mkdtemp_full fills the template in place
  std::string path = dir + G_DIR_SEPARATOR_S + "tray-icon.png";

  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf_of(image).get(), path.c_str(), "png", &error, nullptr);
  GUniquePtr<GError> failed(error);
  if (!saved) {
    std::string message = std::string("cannot write the tray icon: ") + failed->message;
    g_remove(path.c_str());
    g_rmdir(dir.c_str());
    return fail(message);
  }
  return std::pair{dir, path};
}

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(const std::string& id, const TrayIconSpec& tray,
                                                   std::shared_ptr<const MenuCallbacks> callbacks) {
  if (tray.icon.width() == 0 || tray.icon.height() == 0) return fail("the tray icon image is empty");
  auto written = write_icon(id, tray.icon);
  if (!written.has_value()) return base::Unexpected{written.error()};

  std::unique_ptr<TrayIcon> icon(new TrayIcon());
  icon->m_icon_dir = written->first;
  icon->m_icon_path = written->second;

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  AppIndicator* indicator = app_indicator_new_with_path(
      id.c_str(), "tray-icon", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon->m_icon_dir.c_str());
  if (!indicator) return fail("cannot create the tray indicator");
  icon->m_indicator = GObjectPtr<GObject>::adopt(G_OBJECT(indicator));
  // Indicator hosts show the title where other trays show a tooltip.
  app_indicator_set_title(indicator, tray.tooltip.c_str());
  app_indicator_set_icon_full(indicator, "tray-icon", tray.tooltip.c_str());
  icon->m_menu = GObjectPtr<GtkWidget>::adopt(build_menu(tray.menu, std::move(callbacks), nullptr));
  app_indicator_set_menu(indicator, GTK_MENU(icon->m_menu.get()));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return icon;
}

TrayIcon::~TrayIcon() {
  if (!m_icon_path.empty()) g_remove(m_icon_path.c_str());
  if (!m_icon_dir.empty()) g_rmdir(m_icon_dir.c_str());
  if (m_indicator.get() == nullptr) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  app_indicator_set_status(APP_INDICATOR(m_indicator.get()), APP_INDICATOR_STATUS_PASSIVE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  // The icon usually goes because one of its own items asked to quit, and the menu answers
  // the tray host's call only after the item has run: releasing the menu now would leave
  // that call without a reply. The objects go once the loop has nothing more urgent to do
  // (or with the task, if the loop never gets to it).
  post_to_loop(
      g_main_context_default(),
      [indicator = std::move(m_indicator), menu = std::move(m_menu)] {
        if (menu.get()) gtk_widget_destroy(menu.get());
        auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (bus.get()) g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
      },
      G_PRIORITY_LOW);
}

}  // namespace platform::gtk
