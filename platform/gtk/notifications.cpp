/*
 * Passes web notifications to the desktop's notification service over D-Bus and carries clicks and
 * closings back to the page. show records an Entry and sends Notify without waiting;
 * notify_answered later stores the service's id, which desktop_signal needs to match incoming
 * signals to entries. Until then the id is 0 and nothing can be closed at the service. An entry
 * leaves m_entries through forget, whether the page, the desktop or a page change ended it, and
 * flags on the entry keep a closing from being echoed or lost.
 */
#include "platform/gtk/notifications.h"

#include <algorithm>
#include <utility>

#include "platform/gtk/app_impl.h"
#include "platform/gtk/webview_impl.h"

namespace platform::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Limits text by characters, not bytes, with the ellipsis counted in. With a limit of 256, a title
// of 256 characters stays whole and one of 300 becomes 255 plus the ellipsis. Null or invalid
// UTF-8 gives an empty string.
std::string cut(const gchar* text, long characters) {
  if (!text || !g_utf8_validate(text, -1, nullptr)) return {};
  if (g_utf8_strlen(text, -1) <= characters) return text;
  GUniquePtr<gchar> head(g_utf8_substring(text, 0, characters - 1));
  return std::string(head.get()) + "\u2026";
}

}  // namespace

DesktopNotifications::DesktopNotifications(AppImpl& app, std::string app_name, std::string icon_name)
    : m_app(app), m_app_name(std::move(app_name)), m_icon_name(std::move(icon_name)) {}

DesktopNotifications::~DesktopNotifications() {
  for (const auto& entry : m_entries) {
    // The handler carries `this`, and the page may keep the notification longer than this object
    // lives.
    g_signal_handler_disconnect(entry->notification.get(), entry->closed_handler);
    if (entry->id) send_close(entry->id);
  }
  // Calls to Notify that are still unanswered now find their weak pointer expired, so
  // notify_answered withdraws what they showed.
  m_entries.clear();
  if (m_subscription) g_dbus_connection_signal_unsubscribe(m_bus.get(), m_subscription);
  // The close calls above are only queued; flushing writes them out before the connection is let
  // go.
  if (m_bus.get()) g_dbus_connection_flush_sync(m_bus.get(), nullptr, nullptr);
}

// Connects on first use and only once: after a failure m_tried stays set, so later notifications
// return at once instead of blocking on the bus again.
bool DesktopNotifications::connect() {
  if (m_tried) return m_bus.get() != nullptr;
  m_tried = true;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  m_bus = GObjectPtr<GDBusConnection>::adopt(bus);
  // No signal name is given, so desktop_signal receives everything this interface emits at the
  // path and sorts it by name.
  m_subscription =
      g_dbus_connection_signal_subscribe(m_bus.get(), kService, kInterface, nullptr, kPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, desktop_signal, this, nullptr);
  return true;
}

void DesktopNotifications::show(WebviewImpl& webview, WebKitNotification* notification) {
  // Without a session bus there is nobody to show it; the page hears nothing more of it.
  if (!connect()) return;
  WebKitWebView* view = webview.view();
  std::vector<std::shared_ptr<Entry>> of_page;
  for (const auto& entry : m_entries)
    if (entry->view == view) of_page.push_back(entry);
  // m_entries is in order of arrival, so the front is the oldest. With 16 already kept, the 17th
  // pushes out the first.
  if (of_page.size() >= kMaxPerPage) {
    // The page hears of it as if the desktop had closed it.
    auto oldest = of_page.front();
    // With the flag false, page_closed also sends the close to the service. If the id is not known
    // yet, notify_answered does so once it arrives.
    oldest->closed_by_desktop = false;
    webkit_notification_close(oldest->notification.get());
  }

  auto entry = std::make_shared<Entry>();
  entry->owner = this;
  entry->notification = GObjectPtr<WebKitNotification>::retain(notification);
  entry->view = view;
  entry->window_label = webview.window_label();
  entry->closed_handler = g_signal_connect(notification, "closed", G_CALLBACK(page_closed), this);
  m_entries.push_back(entry);

  const std::string title = cut(webkit_notification_get_title(notification), kMaxTitle);
  // Cut before escaping, so the limit counts the page's own characters and cannot split an entity
  // such as &amp;.
  const std::string body = cut(webkit_notification_get_body(notification), kMaxBody);
  // Services read the body as markup: the page's text stays text.
  GUniquePtr<gchar> escaped(g_markup_escape_text(body.c_str(), -1));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions are a flat list of key and label pairs. "default" is the key desktop_signal looks for
  // when the notification is clicked.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(m_icon_name.c_str()));
  // The 0 asks for a new notification rather than replacing one, and -1 leaves the expiry to the
  // service. The answer gets a weak pointer, because the entry may be forgotten before it comes.
  g_dbus_connection_call(m_bus.get(), kService, kPath, kInterface, "Notify",
                         g_variant_new("(susssasa{sv}i)", m_app_name.c_str(), 0u, m_icon_name.c_str(),
                                       title.c_str(), escaped.get(), &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, notify_answered,
                         new std::weak_ptr<Entry>(entry));
}

void DesktopNotifications::notify_answered(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the pointer allocated in show, so it is freed on every path out.
  std::unique_ptr<std::weak_ptr<Entry>> weak(static_cast<std::weak_ptr<Entry>*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    g_clear_error(&error);
    return;  // no service: nothing is shown
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  auto entry = weak->lock();
  if (!entry || entry->gone) {
    // Withdrawn while the service was still answering.
    if (id) {
      // Uses the connection from the call, since the DesktopNotifications object may no longer
      // exist at this point.
      g_dbus_connection_call(G_DBUS_CONNECTION(source), kService, kPath, kInterface, "CloseNotification",
                             g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                             nullptr, nullptr);
    }
    return;
  }
  entry->id = id;
}

// Sends without waiting for or checking an answer. Callers pass only a nonzero id, which implies
// that the bus was connected.
void DesktopNotifications::send_close(std::uint32_t id) {
  g_dbus_connection_call(m_bus.get(), kService, kPath, kInterface, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
}

// Callers must pass a shared pointer of their own, not a reference into m_entries, because the
// element is erased here.
void DesktopNotifications::forget(const std::shared_ptr<Entry>& entry) {
  g_signal_handler_disconnect(entry->notification.get(), entry->closed_handler);
  entry->gone = true;
  std::erase(m_entries, entry);
}

std::shared_ptr<DesktopNotifications::Entry> DesktopNotifications::find(std::uint32_t id) const {
  // 0 marks entries the service has not answered yet, so it must never match one.
  for (const auto& entry : m_entries)
    if (entry->id == id && id != 0) return entry;
  return nullptr;
}

void DesktopNotifications::page_closed(WebKitNotification* notification, gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  auto found = std::find_if(self->m_entries.begin(), self->m_entries.end(), [&](const auto& entry) {
    return entry->notification.get() == notification;
  });
  if (found == self->m_entries.end()) return;
  std::shared_ptr<Entry> entry = *found;
  // When the desktop closed it, the service has already dropped the notification and needs no
  // call.
  if (entry->id && !entry->closed_by_desktop) self->send_close(entry->id);
  self->forget(entry);
}

void DesktopNotifications::withdraw_page(WebKitWebView* view) {
  // Collected first because forget erases from m_entries, which would invalidate a loop over it.
  // forget also disconnects the handler, so the page hears nothing.
  std::vector<std::shared_ptr<Entry>> of_page;
  for (const auto& entry : m_entries)
    if (entry->view == view) of_page.push_back(entry);
  for (const auto& entry : of_page) {
    if (entry->id) send_close(entry->id);
    forget(entry);
  }
}

void DesktopNotifications::desktop_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                          const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  // The type is checked before unpacking, as g_variant_get requires a matching format.
  if (g_strcmp0(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    // With "&s" the string is borrowed from `parameters` and must not be freed.
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto entry = self->find(id);
    // The service's signals can concern other programs' notifications too; their ids find no entry
    // here.
    if (!entry || g_strcmp0(action, "default") != 0) return;
    if (Window* window = self->m_app.get_window(entry->window_label)) (void)window->show();
    webkit_notification_clicked(entry->notification.get());
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    auto entry = self->find(id);
    if (!entry) return;
    // Set before closing, because page_closed reads it to avoid sending the close back to the
    // service.
    entry->closed_by_desktop = true;
    // Emits "closed", which forgets it.
    webkit_notification_close(entry->notification.get());
  }
}

// Returning TRUE ends the signal's emission, so WebKit does not show the notification itself.
gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  auto* webview = static_cast<WebviewImpl*>(data);
  webview->app().notifications().show(*webview, notification);
  return TRUE;
}

}  // namespace platform::gtk
