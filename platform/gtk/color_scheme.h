#pragma once

// The desktop's light or dark choice, as the settings portal publishes it
// (org.freedesktop.portal.Settings, "color-scheme" of "org.freedesktop.appearance", which
// GNOME and KDE set; GTK 3 by itself reads only its theme name). It becomes GTK's
// prefer-dark setting, which the windows' theme and the pages' prefers-color-scheme follow,
// at start and whenever the desktop changes it; each window reports the change as its theme
// event. Without a portal, GTK's own theme stays as it is.

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/gtk/gobject_ptr.h"

namespace platform::gtk {

class DesktopColorScheme {
 public:
  // The portal's values.
  enum Value : std::uint32_t { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

  // Asks the portal without waiting; the answer and every later change are applied on the
  // main loop.
  DesktopColorScheme();
  ~DesktopColorScheme();
  DesktopColorScheme(const DesktopColorScheme&) = delete;
  DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

 private:
  static void read_answered(GObject* source, GAsyncResult* result, gpointer data);
  static void changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer data);
  void read(const char* method);
  static std::optional<std::uint32_t> value_of(GVariant* value);
  static void apply(std::uint32_t value);

  GObjectPtr<GDBusConnection> m_bus;
  GObjectPtr<GCancellable> m_cancellable;
  guint m_subscription = 0;
  bool m_changed_since = false;  // a change signal came before the first answer
  // Answers that come after the object went find it expired.
  std::shared_ptr<DesktopColorScheme*> m_alive = std::make_shared<DesktopColorScheme*>(this);
};

}  // namespace platform::gtk
