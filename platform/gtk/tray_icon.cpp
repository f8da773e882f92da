#include "platform/gtk/tray_icon.h"

#include <glib/gstdio.h>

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

  GBytes* pixels = g_bytes_new(image.rgba().data(), image.rgba().size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8,
                                                static_cast<int>(image.width()),
                                                static_cast<int>(image.height()),
                                                static_cast<int>(image.width() * 4));
  g_bytes_unref(pixels);
  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string message = std::string("cannot write the tray icon: ") + error->message;
    g_error_free(error);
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
  icon->m_indicator = indicator;
  // Indicator hosts show the title where other trays show a tooltip.
  app_indicator_set_title(indicator, tray.tooltip.c_str());
  app_indicator_set_icon_full(indicator, "tray-icon", tray.tooltip.c_str());
  icon->m_menu = GTK_WIDGET(g_object_ref_sink(build_menu(tray.menu, std::move(callbacks), nullptr)));
  app_indicator_set_menu(indicator, GTK_MENU(icon->m_menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return icon;
}

TrayIcon::~TrayIcon() {
  if (!m_icon_path.empty()) g_remove(m_icon_path.c_str());
  if (!m_icon_dir.empty()) g_rmdir(m_icon_dir.c_str());
  if (!m_indicator) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  app_indicator_set_status(APP_INDICATOR(m_indicator), APP_INDICATOR_STATUS_PASSIVE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  // The icon usually goes because one of its own items asked to quit, and the menu answers
  // the tray host's call only after the item has run: releasing the menu now would leave
  // that call without a reply. The objects go once the loop has nothing more urgent to do.
  struct Held {
    void* indicator;
    GtkWidget* menu;
  };
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto* held = static_cast<Held*>(data);
        g_object_unref(held->indicator);
        if (held->menu) {
          gtk_widget_destroy(held->menu);
          g_object_unref(held->menu);
        }
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
          g_dbus_connection_flush_sync(bus, nullptr, nullptr);
          g_object_unref(bus);
        }
        return G_SOURCE_REMOVE;
      },
      new Held{m_indicator, m_menu}, [](gpointer data) { delete static_cast<Held*>(data); });
}

}  // namespace platform::gtk
