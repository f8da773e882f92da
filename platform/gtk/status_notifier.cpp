#include "platform/gtk/status_notifier.h"

#include <gio/gio.h>

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
#include <libayatana-appindicator/app-indicator.h>
G_GNUC_END_IGNORE_DEPRECATIONS

namespace platform::gtk {
namespace {

// The library's own documented hook: a subclass whose fallback makes no status icon. The
// library then only waits for a watcher to appear and registers the item with it.
struct PlatformTrayIndicator {
  AppIndicator parent;
};

struct PlatformTrayIndicatorClass {
  AppIndicatorClass parent_class;
};

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
G_DEFINE_TYPE(PlatformTrayIndicator, platform_tray_indicator, APP_INDICATOR_TYPE)
G_GNUC_END_IGNORE_DEPRECATIONS

void platform_tray_indicator_class_init(PlatformTrayIndicatorClass* klass) {
  klass->parent_class.fallback = nullptr;
  klass->parent_class.unfallback = nullptr;
}

void platform_tray_indicator_init(PlatformTrayIndicator*) {}

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

void report_no_host() {
  g_printerr(
      "No tray host: no status-notifier host is registered on the session bus, so the tray icon is "
      "not shown until one appears.\n");
}

void host_answered(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // No watcher on the bus at all is the common case (stock GNOME): that is an error here.
  if (!reply) {
    g_error_free(error);
    report_no_host();
    return;
  }
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  const bool registered =
      g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed);
  g_variant_unref(boxed);
  g_variant_unref(reply);
  if (!registered) report_no_host();
}

}  // namespace

GObject* new_indicator(const std::string& id, const std::string& icon_name,
                       const std::string& theme_path) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gpointer indicator =
      g_object_new(platform_tray_indicator_get_type(), "id", id.c_str(), "category", "ApplicationStatus",
                   "icon-name", icon_name.c_str(), "icon-theme-path",
                   theme_path.empty() ? nullptr : theme_path.c_str(), nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return G_OBJECT(indicator);
}

void check_for_tray_host() {
  static bool asked = false;
  if (asked) return;
  asked = true;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    report_no_host();
    return;
  }
  // The reply comes through the main loop; start-up does not wait for it.
  g_dbus_connection_call(bus, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                         host_answered, nullptr);
  g_object_unref(bus);
}

}  // namespace platform::gtk
