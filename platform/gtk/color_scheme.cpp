/*
 * Mirrors the desktop's colour choice into GTK's prefer-dark setting over the session bus. The
 * constructor subscribes to change signals and then sends one asynchronous read; answers and
 * signals both pass through value_of, which unwraps the variant, and apply, which sets the
 * property. A signal marks m_changed_since, so a read answer that arrives later is dropped in its
 * favour.
 */
#include "platform/gtk/color_scheme.h"

#include <gtk/gtk.h>

namespace platform::gtk {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// Travels as the user data of one call and is freed by read_answered. The method pointer is not
// copied, so it must be a string literal.
struct ReadCall {
  std::weak_ptr<DesktopColorScheme*> self;
  const char* method;
};

}  // namespace

DesktopColorScheme::DesktopColorScheme()
    : m_cancellable(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // With no session bus m_bus stays null and m_subscription zero, and the destructor has nothing
  // to unsubscribe.
  if (!bus) {
    g_clear_error(&error);
    return;
  }
  m_bus = GObjectPtr<GDBusConnection>::adopt(bus);
  // Subscribing comes before reading, so a change between the two is not missed. The arg0 match
  // also lets through names below the namespace, hence the exact comparison in changed.
  m_subscription =
      g_dbus_connection_signal_subscribe(m_bus.get(), kPortal, kInterface, "SettingChanged", kPath,
                                         kNamespace, G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, changed,
                                         this, nullptr);
  read("ReadOne");
}

DesktopColorScheme::~DesktopColorScheme() {
  // A pending call still finishes, with an error, and its callback frees the ReadCall; m_alive has
  // expired by then.
  g_cancellable_cancel(m_cancellable.get());
  if (m_subscription) g_dbus_connection_signal_unsubscribe(m_bus.get(), m_subscription);
}

void DesktopColorScheme::read(const char* method) {
  // Never started by the call: a desktop without a portal answers with an error at once.
  g_dbus_connection_call(m_bus.get(), kPortal, kPath, kInterface, method,
                         g_variant_new("(ss)", kNamespace, kKey), nullptr,
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, m_cancellable.get(), read_answered,
                         new ReadCall{m_alive, method});
}

void DesktopColorScheme::read_answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ReadCall> call(static_cast<ReadCall*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  auto alive = call->self.lock();
  if (!reply) {
    // Portals before version 2 have Read only.
    const bool older = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    g_clear_error(&error);
    // The retry carries "Read" as its method, so a second unknown-method error ends here instead
    // of looping.
    if (alive && older && g_strcmp0(call->method, "ReadOne") == 0) (*alive)->read("Read");
    return;
  }
  auto value = value_of(reply);
  g_variant_unref(reply);
  // A change that came meanwhile is newer than this answer.
  if (alive && value && !(*alive)->m_changed_since) apply(*value);
}

void DesktopColorScheme::changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                 const gchar*, GVariant* parameters, gpointer data) {
  // g_variant_get needs exactly this type, so the check must come first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  // The two strings are borrowed from parameters; value is a new reference, released below.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (g_strcmp0(name_space, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) {
    static_cast<DesktopColorScheme*>(data)->m_changed_since = true;
    if (auto scheme = value_of(value)) apply(*scheme);
  }
  g_variant_unref(value);
}

std::optional<std::uint32_t> DesktopColorScheme::value_of(GVariant* value) {
  // Read wraps the value in one variant more than ReadOne; a reply wraps it in a tuple.
  GVariant* inner = g_variant_ref(value);
  // A ReadOne answer (<uint32 1>) takes two steps, tuple then variant; Read's extra variant makes
  // it three. A signal's value is already bare and takes none.
  for (int depth = 0; depth < 4; ++depth) {
    GVariant* next = nullptr;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT))
      next = g_variant_get_variant(inner);
    else if (g_variant_is_container(inner) && g_variant_n_children(inner) == 1)
      next = g_variant_get_child_value(inner, 0);
    if (!next) break;
    g_variant_unref(inner);
    inner = next;
  }
  std::optional<std::uint32_t> found;
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) found = g_variant_get_uint32(inner);
  g_variant_unref(inner);
  return found;
}

void DesktopColorScheme::apply(std::uint32_t value) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  // Only 1 means dark; 0 and 2 both turn the setting off.
  const gboolean dark = value == PreferDark;
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  // Only a change: every window reports its theme as changed when the setting is set.
  if (current != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

}  // namespace platform::gtk
