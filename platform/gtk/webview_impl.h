#pragma once

// The WebKit web view of a window: the platform's Webview, with the view's signal handlers.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/app.h"
#include "platform/gtk/gobject_ptr.h"

namespace platform::gtk {

class AppImpl;
class FileDrop;
class FindBar;
class PermissionPrompts;
class WindowImpl;

class WebviewImpl final : public Webview {
 public:
  WebviewImpl(AppImpl& app, WindowImpl& window, WebKitWebView* view);
  ~WebviewImpl() override;

  // Connects the page's script message handlers, and the file drags and zoom keys that the
  // window's options turn on.
  void connect_options(const WindowOptions& options, WebKitUserContentManager* content);

  const std::string& label() const override;
  const std::string& window_label() const override;
  Result<void> evaluate_script(std::string script) override;
  Result<void> evaluate_navigation_script(std::string script) override;
  std::string url() const override;
  Result<void> navigate(const std::string& url) override;
  Result<PhysicalPosition> position() const override;
  Result<PhysicalSize> size() const override;
  Result<void> print() override;
  Result<void> perform(PageAction action) override;
  Result<void> toggle_devtools() override;
  ResourceTable& resources() override { return m_resources; }
  // Hands a key that nothing in the window used to the program (page_actions.cpp).
  bool unused_key(const GdkEventKey* event);
  // The page's permission requests and the prompt that asks about them (permission_prompt.cpp).
  PermissionPrompts& permission_prompts();

  WebKitWebView* view() const { return m_view; }
  AppImpl& app() const { return m_app; }
  GtkWidget* widget() const { return GTK_WIDGET(m_view); }

  // The last press on the view: what a native move needs, since GTK has no current event
  // inside script-message and scheme handlers.
  struct Press {
    guint button = 0;
    double root_x = 0;
    double root_y = 0;
    guint32 time = 0;
  };
  const std::optional<Press>& last_press() const { return m_last_press; }
  // A scheme request this view made: cancelled if the view goes before its answer.
  void track_scheme_request(const std::shared_ptr<SchemeCancellation>& cancellation);

 private:
  friend struct WebviewSignals;
  void check_main_thread() const;

  AppImpl& m_app;
  WindowImpl& m_window;
  WebKitWebView* m_view;  // owned by the window's widget tree
  ResourceTable m_resources;
  std::optional<Press> m_last_press;
  unsigned m_pressed_buttons = 0;  // bit n for button n, macOS numbering
  struct Click {
    guint button = 0;
    guint32 time = 0;
    int count = 0;
  } m_click;
  bool m_side_press_handled = false;
  // Between a main-frame load's start and its commit or end.
  bool m_load_pending = false;
  // A navigation script evaluated while a load was pending, until that load's next step
  // tells whether the script's own navigation began.
  std::optional<std::string> m_navigation_to_confirm;
  std::unique_ptr<FileDrop> m_file_drop;  // when the options turn file drags on
  std::vector<std::pair<GObjectPtr<GObject>, gulong>> m_connections;
  std::vector<std::weak_ptr<SchemeCancellation>> m_scheme_requests;
  std::unique_ptr<FindBar> m_find_bar;           // made when first opened
  std::unique_ptr<PermissionPrompts> m_prompts;  // made at the first request
};

}  // namespace platform::gtk
