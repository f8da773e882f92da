#pragma once

// Web notifications on the desktop's notification service (org.freedesktop.Notifications on
// the session bus), under the product's name and icon. A click on one brings its window
// forward and reaches the page as the notification's click event; a notification the page
// closes is withdrawn, and one the desktop closes reaches the page as its close event. They
// belong to their page: a new document in the view withdraws them, and a page keeps at most
// kMaxPerPage at a time (a new one withdraws its oldest).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.h"

namespace platform::gtk {

class AppImpl;
class WebviewImpl;

class DesktopNotifications {
 public:
  static constexpr std::size_t kMaxPerPage = 16;
  // Longer texts are cut, in characters.
  static constexpr long kMaxTitle = 256;
  static constexpr long kMaxBody = 1024;

  // `app_name` and `icon_name` (an icon of the desktop's theme, the desktop entry's name as
  // well) are the product's.
  DesktopNotifications(AppImpl& app, std::string app_name, std::string icon_name);
  ~DesktopNotifications();
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  void show(WebviewImpl& webview, WebKitNotification* notification);
  // The view's page went: its notifications are withdrawn without telling it.
  void withdraw_page(WebKitWebView* view);

 private:
  struct Entry {
    DesktopNotifications* owner;
    GObjectPtr<WebKitNotification> notification;
    WebKitWebView* view;
    std::string window_label;
    std::uint32_t id = 0;  // the service's, once it answered
    bool gone = false;     // withdrawn before the service answered
    bool closed_by_desktop = false;
    gulong closed_handler = 0;
  };

  bool connect();
  void send_close(std::uint32_t id);
  void forget(const std::shared_ptr<Entry>& entry);
  std::shared_ptr<Entry> find(std::uint32_t id) const;
  static void notify_answered(GObject* source, GAsyncResult* result, gpointer data);
  static void page_closed(WebKitNotification* notification, gpointer data);
  static void desktop_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* signal, GVariant* parameters, gpointer data);

  AppImpl& m_app;
  std::string m_app_name;
  std::string m_icon_name;
  GObjectPtr<GDBusConnection> m_bus;
  guint m_subscription = 0;
  bool m_tried = false;
  std::vector<std::shared_ptr<Entry>> m_entries;  // oldest first
};

// "show-notification" of every web view: shown by the desktop service, never by WebKit's own.
gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification, gpointer webview);

}  // namespace platform::gtk
