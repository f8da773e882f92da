/*
 * Plays two session services, notifications and the settings portal, on the D-Bus session bus.
 * Each object opens a connection of its own, registers its interface there and then asks for the
 * well-known name; calls arrive in a static method_call that finds the object through its user
 * data. Requests, replies and the name's arrival are handled by the main loop, so nothing is
 * answered and ready() stays false until the test runs it. Signals go out through the same
 * connection when the test, or a close request, asks for them.
 */
#include "tests/shell/desktop_services.h"

#include <stdexcept>

namespace tests::gtk {

namespace {

// GDBus checks incoming calls against this description and refuses unknown methods and wrong
// argument types itself. method_call relies on that when it unpacks arguments with fixed format
// strings, so a signature changed here must be changed there too.
constexpr const char* kNotificationsXml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "</interface></node>";

// Opens a private connection instead of the process's shared one, so that the destructors can
// close it without cutting off the program under test. The message-bus flag makes GDBus register
// with the bus, without which no name could be owned. Throws if there is no bus; the caller owns
// the returned reference.
GDBusConnection* own_connection() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) throw std::runtime_error("no session bus");
  GDBusConnection* bus =
      g_dbus_connection_new_for_address_sync(address,
                                             static_cast<GDBusConnectionFlags>(
                                                 G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, &error);
  g_free(address);
  if (!bus) throw std::runtime_error(error->message);
  return bus;
}

}  // namespace

FakeNotificationService::FakeNotificationService() : m_bus(own_connection()) {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
  static const GDBusInterfaceVTable vtable{method_call, nullptr, nullptr, {}};
  // The object is registered before the name is requested, so a client that sees the name finds
  // the object behind it. Both calls keep a pointer to this object, which therefore must not move
  // while it lives.
  m_object = g_dbus_connection_register_object(m_bus, "/org/freedesktop/Notifications",
                                               info->interfaces[0], &vtable, this, nullptr, nullptr);
  // The registration holds its own reference to the interface description.
  g_dbus_node_info_unref(info);
  m_name = g_bus_own_name_on_connection(
      m_bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer data) {
        static_cast<FakeNotificationService*>(data)->m_owned = true;
      },
      nullptr, this, nullptr);
}

// Gives up the name and the object while the connection is still open, then closes it and drops
// the last step's reference.
FakeNotificationService::~FakeNotificationService() {
  g_bus_unown_name(m_name);
  g_dbus_connection_unregister_object(m_bus, m_object);
  g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
  g_object_unref(m_bus);
}

// Each branch answers the invocation once, and that answer also gives up the invocation, so it
// must not be touched afterwards.
void FakeNotificationService::method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* method, GVariant* parameters,
                                          GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakeNotificationService*>(data);
  if (g_strcmp0(method, "Notify") == 0) {
    const gchar *app_name, *icon, *summary, *body;
    guint32 replaces = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 timeout = 0;
    // The & strings are borrowed from the parameters, while the action iterator and the hints are
    // owned here and released below. The replaced id and the timeout are read but not used: a
    // replacing call is recorded as one more notification with a new id.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app_name, &replaces, &icon, &summary, &body,
                  &actions, &hints, &timeout);
    // Copies the borrowed strings and takes the next id; ids start at 1, so the second
    // notification gets 2.
    Notify notify{app_name, icon, summary, body, {}, {}, self->m_next_id++};
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) notify.actions.emplace_back(action);
    g_variant_iter_free(actions);
    const gchar* entry = nullptr;
    // The entry points into the hints, so it is copied before they are released; without a string
    // hint of that name the field stays empty.
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) notify.desktop_entry = entry;
    g_variant_unref(hints);
    self->m_notified.push_back(notify);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", notify.id));
  } else if (g_strcmp0(method, "CloseNotification") == 0) {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    // Holds ids from close requests only, known or not; invoke and dismiss add nothing here.
    self->m_closed.push_back(id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The signal carries reason 3 here, where invoke and dismiss send 2.
    self->emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
  } else if (g_strcmp0(method, "GetCapabilities") == 0) {
    const gchar* caps[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else {
    // Only GetServerInformation can get here, as GDBus has already refused undeclared methods.
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
  }
}

// No destination is given, so the signal reaches all who subscribed to it. The emission takes over
// a freshly made parameters value.
void FakeNotificationService::emit(const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(m_bus, nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", signal, parameters, nullptr);
}

// The action goes out before the close, so the page sees its click first: the engine test expects
// "click:one,close:one".
void FakeNotificationService::invoke(std::uint32_t id, const std::string& action) {
  emit("ActionInvoked", g_variant_new("(us)", id, action.c_str()));
  emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
}

void FakeNotificationService::dismiss(std::uint32_t id) {
  emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
}

namespace {

// ReadOne is declared even for a portal meant to lack it, so method_call has to do the refusing.
constexpr const char* kSettingsXml =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

}  // namespace

FakeSettingsPortal::FakeSettingsPortal(std::uint32_t color_scheme, bool read_one)
    : m_bus(own_connection()), m_read_one(read_one), m_value(color_scheme) {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kSettingsXml, nullptr);
  static const GDBusInterfaceVTable vtable{method_call, nullptr, nullptr, {}};
  m_object = g_dbus_connection_register_object(m_bus, "/org/freedesktop/portal/desktop",
                                               info->interfaces[0], &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(info);
  m_name = g_bus_own_name_on_connection(
      m_bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer data) {
        static_cast<FakeSettingsPortal*>(data)->m_owned = true;
      },
      nullptr, this, nullptr);
}

FakeSettingsPortal::~FakeSettingsPortal() {
  g_bus_unown_name(m_name);
  g_dbus_connection_unregister_object(m_bus, m_object);
  g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
  g_object_unref(m_bus);
}

void FakeSettingsPortal::method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* method, GVariant* parameters,
                                     GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<FakeSettingsPortal*>(data);
  const gchar *name_space = nullptr, *key = nullptr;
  // Both methods take the same two strings, so they are unpacked before the method is looked at.
  g_variant_get(parameters, "(&s&s)", &name_space, &key);
  const bool known =
      g_strcmp0(name_space, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0;
  // Answers as a portal without the method would. This comes before the count, so a client that
  // tries ReadOne and then falls back to Read adds one to m_reads, not two.
  if (g_strcmp0(method, "ReadOne") == 0 && !self->m_read_one) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "no ReadOne");
    return;
  }
  if (!known) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "no such key");
    return;
  }
  ++self->m_reads;
  GVariant* value = g_variant_new_uint32(self->m_value);
  // Read wraps the value in one variant more.
  if (g_strcmp0(method, "Read") == 0) value = g_variant_new_variant(value);
  // The (v) adds a variant itself: with the value 1, ReadOne gives a variant holding 1, and Read a
  // variant holding a variant holding 1.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

// Stores the value before the signal goes out, so a client that reads again on the signal gets the
// new one. The signal holds the number in a single variant, as ReadOne does, and is sent even if
// the value is unchanged.
void FakeSettingsPortal::set(std::uint32_t color_scheme) {
  m_value = color_scheme;
  g_dbus_connection_emit_signal(m_bus, nullptr, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Settings", "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(color_scheme)),
                                nullptr);
}

}  // namespace tests::gtk
