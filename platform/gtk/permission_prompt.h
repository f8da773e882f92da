#pragma once

// The engine's permission requests: each is sorted by kind and handed to the program, which
// allows, denies or has the user asked. The question shows in a bar over the top of the page
// with Allow and Deny; requests that come while one is asked wait their turn (at most
// kMaxWaiting, later ones are denied), and a new document in the view denies what its page
// still waited for.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <string>

#include "platform/app.h"
#include "platform/gtk/gobject_ptr.h"

namespace platform::gtk {

class WebviewImpl;

class PermissionPrompts {
 public:
  static constexpr std::size_t kMaxWaiting = 8;

  explicit PermissionPrompts(WebviewImpl& webview);
  ~PermissionPrompts();
  PermissionPrompts(const PermissionPrompts&) = delete;
  PermissionPrompts& operator=(const PermissionPrompts&) = delete;

  void request(WebKitPermissionRequest* request);
  // The page went: what it waited for is denied, and the bar goes.
  void deny_all();

 private:
  struct Pending {
    GObjectPtr<WebKitPermissionRequest> request;
    PermissionRequest info;
  };

  // Decides the front of the queue, asking when the program says so.
  void next();
  void answer(bool allowed);
  void build_bar();

  WebviewImpl& m_webview;
  std::deque<Pending> m_waiting;  // the front is the one asked, when the bar is shown
  GObjectPtr<GtkWidget> m_bar;
  GtkWidget* m_question = nullptr;
  bool m_asking = false;
};

// "permission-request" of every web view.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer webview);

}  // namespace platform::gtk
