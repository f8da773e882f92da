#include "tests/shell/desktop_services.h"

#include <stdexcept>

namespace tests::gtk {

namespace {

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

GDBusConnection* own_connection() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) throw std::runtime_error("no session bus");
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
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
  m_object = g_dbus_connection_register_object(m_bus, "/org/freedesktop/Notifications", info->interfaces[0],
                                               &vtable, this, nullptr, nullptr);
  g_dbus_node_info_unref(info);
  m_name = g_bus_own_name_on_connection(
      m_bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, gpointer data) { static_cast<FakeNotificationService*>(data)->m_owned = true; },
      nullptr, this, nullptr);
}

FakeNotificationService::~FakeNotificationService() {
  g_bus_unown_name(m_name);
  g_dbus_connection_unregister_object(m_bus, m_object);
  g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
  g_object_unref(m_bus);
}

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
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app_name, &replaces, &icon, &summary, &body, &actions,
                  &hints, &timeout);
    Notify notify{app_name, icon, summary, body, {}, {}, self->m_next_id++};
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) notify.actions.emplace_back(action);
    g_variant_iter_free(actions);
    const gchar* entry = nullptr;
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) notify.desktop_entry = entry;
    g_variant_unref(hints);
    self->m_notified.push_back(notify);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", notify.id));
  } else if (g_strcmp0(method, "CloseNotification") == 0) {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    self->m_closed.push_back(id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    self->emit("NotificationClosed", g_variant_new("(uu)", id, 3u));
  } else if (g_strcmp0(method, "GetCapabilities") == 0) {
    const gchar* caps[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "tests", "1", "1.2"));
  }
}

void FakeNotificationService::emit(const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(m_bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                signal, parameters, nullptr);
}

void FakeNotificationService::invoke(std::uint32_t id, const std::string& action) {
  emit("ActionInvoked", g_variant_new("(us)", id, action.c_str()));
  emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
}

void FakeNotificationService::dismiss(std::uint32_t id) { emit("NotificationClosed", g_variant_new("(uu)", id, 2u)); }

}  // namespace tests::gtk
