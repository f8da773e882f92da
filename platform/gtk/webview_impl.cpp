#include "platform/gtk/webview_impl.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/gtk/app_impl.h"
#include "platform/gtk/context_menu.h"
#include "platform/gtk/file_drop.h"
#include "platform/gtk/find_bar.h"
#include "platform/gtk/navigation_policy.h"
#include "platform/gtk/notifications.h"
#include "platform/gtk/permission_prompt.h"
#include "platform/gtk/spelling.h"
#include "platform/gtk/window_impl.h"

namespace platform::gtk {

struct MessageRoute {
  WebviewImpl* webview;
  const MessageHandler* handler;
};

struct WebviewSignals {
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (self->m_app.core().decide_navigation(*self, uri ? uri : "") == NavigationDecision::Deny)
          webkit_policy_decision_ignore(decision);
        else
          webkit_policy_decision_use(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        if (may_show_response(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
          webkit_policy_decision_use(decision);
        else
          webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
  }

  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // A page's print() from any frame: the main frame's is routed through the bridge by a page
  // script, but frames have no scripts of the shell, and the engine's default would open the
  // print dialog (with "Print to File") for them. Handled, so no dialog ever opens from a page.
  static gboolean print_requested(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

  static void script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* route = static_cast<MessageRoute*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!value || !jsc_value_is_string(value)) return;
    GUniquePtr<gchar> text(jsc_value_to_string(value));
    // WebKit does not say which frame posted: the main frame's address stands for it, and
    // the message carries no frame address. So in WebKitGTK 2.50; the stand-in can go once
    // the engine hands the posting frame with the message.
    ScriptMessage message{route->webview->label(), route->webview->url(), text ? text.get() : "",
                          std::nullopt};
    (*route->handler)(std::move(message));
  }

  static int macos_button(guint x11_button) {
    switch (x11_button) {
      case 1: return 0;
      case 3: return 1;
      case 2: return 2;
      case 8: return 3;
      case 9: return 4;
      default: return -1;  // 4 to 7 are scroll steps
    }
  }

  // The user's first key, or the first button let go over the page, in a page: the spell
  // checker is wanted soon. Not a button going down: that press may start a window drag,
  // which must not wait for the dictionaries (and whose release the window manager takes).
  static gboolean first_input(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    enable_spell_checking_when_idle(webkit_web_view_get_context(self->m_view));
    return FALSE;
  }

  static gboolean button(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    bool release = event->type == GDK_BUTTON_RELEASE;
    if (release) first_input(widget, reinterpret_cast<GdkEvent*>(event), data);
    int button = macos_button(event->button);
    if (event->type == GDK_BUTTON_PRESS) {
      self->m_last_press = WebviewImpl::Press{event->button, event->x_root, event->y_root, event->time};
      if (button >= 0) self->m_pressed_buttons |= 1u << button;
    } else if (release && button >= 0) {
      self->m_pressed_buttons &= ~(1u << button);
    }
    if (button != 3 && button != 4) return FALSE;
    // GTK repeats a fast second press as a double-press event: already reported.
    if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS)
      return self->m_side_press_handled;

    if (!release) {
      gint interval = 400;
      g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &interval, nullptr);
      auto& click = self->m_click;
      bool repeat = click.button == event->button && event->time - click.time <= guint32(interval);
      click = {event->button, event->time, repeat ? click.count + 1 : 1};
    }
    OtherMouseButton press;
    press.kind = release ? OtherMouseButton::Kind::Release : OtherMouseButton::Kind::Press;
    press.button = button;
    press.buttons = self->m_pressed_buttons;
    press.click_count = std::max(1, self->m_click.count);
    press.x = event->x;
    press.y = event->y;
    press.ctrl = event->state & GDK_CONTROL_MASK;
    press.meta = event->state & (GDK_SUPER_MASK | GDK_META_MASK);
    press.shift = event->state & GDK_SHIFT_MASK;
    press.alt = event->state & GDK_MOD1_MASK;
    const auto& handler = self->m_app.core().handlers().other_mouse_button;
    bool handled = handler && handler(self->m_app, *self, press);
    if (!release) self->m_side_press_handled = handled;
    return handled;
  }

  // Committed: the new document replaces the page, whose resources go with it. Every step
  // also tells whether a navigation script evaluated during the load must run again.
  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    std::optional<std::string> navigation = std::exchange(self->m_navigation_to_confirm, std::nullopt);
    self->m_load_pending = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
    if (event != WEBKIT_LOAD_COMMITTED) {
      // A redirect is the same load, still pending; a start is the script's own navigation
      // or a later one, and an end without a commit leaves the page that ran the script.
      if (event == WEBKIT_LOAD_REDIRECTED) self->m_navigation_to_confirm = std::move(navigation);
      return;
    }
    self->m_resources.clear();
    self->m_app.notifications().withdraw_page(self->m_view);
    if (self->m_prompts) self->m_prompts->deny_all();
    self->m_app.core().page_loaded(*self);
    // The pending load replaced the page with no load started since the script, whose
    // navigation, if still only scheduled, went with the old document. Run again, it at
    // worst asks for the same address twice.
    if (navigation) (void)self->evaluate_script(std::move(*navigation));
  }

  // Which failures are the network's: what the page or the program gave up, what the policy
  // refused and what the view cannot show are not, and keep the engine's own handling.
  static std::optional<LoadFailureReason> network_reason(const GError* error) {
    if (!error) return std::nullopt;
    if (error->domain == G_RESOLVER_ERROR) return LoadFailureReason::HostNotFound;
    if (error->domain == G_TLS_ERROR) return LoadFailureReason::Tls;
    if (error->domain == G_IO_ERROR) {
      switch (error->code) {
        case G_IO_ERROR_CANCELLED: return std::nullopt;
        case G_IO_ERROR_CONNECTION_REFUSED: return LoadFailureReason::ConnectionRefused;
        case G_IO_ERROR_HOST_NOT_FOUND: return LoadFailureReason::HostNotFound;
        case G_IO_ERROR_TIMED_OUT: return LoadFailureReason::TimedOut;
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
        case G_IO_ERROR_NOT_CONNECTED: return LoadFailureReason::NoConnection;
        default: return LoadFailureReason::Other;
      }
    }
    if (error->domain == WEBKIT_NETWORK_ERROR &&
        (error->code == WEBKIT_NETWORK_ERROR_TRANSPORT || error->code == WEBKIT_NETWORK_ERROR_FAILED))
      return LoadFailureReason::Other;
    return std::nullopt;
  }

  // Only the main frame's loads come here. TRUE keeps the engine's error page away.
  static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                              gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    auto reason = network_reason(error);
    if (!reason) return FALSE;
    return self->m_app.core().load_failed(*self, {uri ? uri : "", *reason});
  }

  // No exception is ever made for a refused certificate: the load stays failed.
  static gboolean load_failed_tls(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags,
                                  gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    return self->m_app.core().load_failed(*self, {uri ? uri : "", LoadFailureReason::Tls});
  }

  static void web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                     gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // What the dead page still waited for on the program's schemes will never be read.
    for (auto& request : self->m_scheme_requests)
      if (auto cancellation = request.lock()) cancellation->cancel();
    self->m_scheme_requests.clear();
    self->m_app.core().web_content_ended(*self, {reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                                     ? WebContentEnded::Reason::MemoryLimit
                                                     : WebContentEnded::Reason::Crashed});
  }

  static gboolean zoom_keys(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<WebviewImpl*>(data);
    if (!(event->state & GDK_CONTROL_MASK)) return FALSE;
    double level = webkit_web_view_get_zoom_level(self->m_view);
    switch (event->keyval) {
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add: level *= 1.1; break;
      case GDK_KEY_minus:
      case GDK_KEY_KP_Subtract: level /= 1.1; break;
      case GDK_KEY_0:
      case GDK_KEY_KP_0: level = 1.0; break;
      default: return FALSE;
    }
    webkit_web_view_set_zoom_level(self->m_view, level);
    return TRUE;
  }
};

WebviewImpl::WebviewImpl(AppImpl& app, WindowImpl& window, WebKitWebView* view)
    : m_app(app), m_window(window), m_view(view) {
  auto connect = [&](gpointer object, const char* signal, GCallback callback, gpointer data) {
    m_connections.emplace_back(GObjectPtr<GObject>::retain(G_OBJECT(object)),
                               g_signal_connect(object, signal, callback, data));
  };
  connect(view, "decide-policy", G_CALLBACK(WebviewSignals::decide_policy), this);
  connect(view, "load-changed", G_CALLBACK(WebviewSignals::load_changed), this);
  connect(view, "create", G_CALLBACK(WebviewSignals::create), this);
  connect(view, "print", G_CALLBACK(WebviewSignals::print_requested), this);
  connect(view, "load-failed", G_CALLBACK(WebviewSignals::load_failed), this);
  connect(view, "load-failed-with-tls-errors", G_CALLBACK(WebviewSignals::load_failed_tls), this);
  connect(view, "web-process-terminated", G_CALLBACK(WebviewSignals::web_process_terminated), this);
  connect(view, "button-press-event", G_CALLBACK(WebviewSignals::button), this);
  connect(view, "button-release-event", G_CALLBACK(WebviewSignals::button), this);
  connect(view, "key-press-event", G_CALLBACK(WebviewSignals::first_input), this);
  connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  connect(view, "show-notification", G_CALLBACK(on_show_notification), this);
  connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
}

WebviewImpl::~WebviewImpl() {
  // WebKit drops what the view still waits for; their responders must not answer it.
  for (auto& request : m_scheme_requests)
    if (auto cancellation = request.lock()) cancellation->cancel();
  m_file_drop.reset();
  m_app.notifications().withdraw_page(m_view);
  m_prompts.reset();
  m_find_bar.reset();
  // Every connection holds a reference to its object, so that disconnecting is safe after
  // GTK has destroyed the widget tree.
  for (auto& [object, id] : m_connections)
    if (g_signal_handler_is_connected(object.get(), id)) g_signal_handler_disconnect(object.get(), id);
}

// Script message handlers, file drags and zoom keys.
void WebviewImpl::connect_options(const WindowOptions& options, WebKitUserContentManager* content) {
  // Script message handlers: connected before registration, as WebKit asks.
  for (const auto& [name, handler] : m_app.core().parts().message_handlers) {
    auto* route = new MessageRoute{this, &handler};
    std::string signal = "script-message-received::" + name;
    gulong id = g_signal_connect_data(
        content, signal.c_str(), G_CALLBACK(WebviewSignals::script_message), route,
        [](gpointer data, GClosure*) { delete static_cast<MessageRoute*>(data); }, GConnectFlags{});
    m_connections.emplace_back(GObjectPtr<GObject>::retain(G_OBJECT(content)), id);
    webkit_user_content_manager_register_script_message_handler(content, name.c_str());
  }

  if (options.drag_drop)
    m_file_drop = std::make_unique<FileDrop>(widget(), [this](const WindowEvent& event) {
      m_app.core().report(m_window, event);
    });
  if (options.zoom_hotkeys)
    m_connections.emplace_back(GObjectPtr<GObject>::retain(G_OBJECT(m_view)),
                               g_signal_connect(m_view, "key-press-event",
                                                G_CALLBACK(WebviewSignals::zoom_keys), this));
}

void WebviewImpl::check_main_thread() const { m_app.core().check_main_thread(); }

void WebviewImpl::track_scheme_request(const std::shared_ptr<SchemeCancellation>& cancellation) {
  std::erase_if(m_scheme_requests, [](const auto& request) { return request.expired(); });
  m_scheme_requests.push_back(cancellation);
}

const std::string& WebviewImpl::label() const { return m_window.label(); }
const std::string& WebviewImpl::window_label() const { return m_window.label(); }

Result<void> WebviewImpl::evaluate_script(std::string script) {
  check_main_thread();
  webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  return {};
}

Result<void> WebviewImpl::evaluate_navigation_script(std::string script) {
  check_main_thread();
  if (m_load_pending) m_navigation_to_confirm = script;
  return evaluate_script(std::move(script));
}

std::string WebviewImpl::url() const {
  check_main_thread();
  const char* uri = webkit_web_view_get_uri(m_view);
  return uri ? uri : "";
}

Result<void> WebviewImpl::navigate(const std::string& url) {
  check_main_thread();
  webkit_web_view_load_uri(m_view, url.c_str());
  return {};
}

Result<PhysicalPosition> WebviewImpl::position() const {
  check_main_thread();
  GtkWidget* root = gtk_bin_get_child(GTK_BIN(m_window.gtk_window()));
  int x = 0, y = 0;
  if (root && gtk_widget_get_realized(widget()))
    gtk_widget_translate_coordinates(widget(), root, 0, 0, &x, &y);
  // GTK measures in logical pixels; the platform answers physical ones, as the window does.
  const int scale = gtk_widget_get_scale_factor(widget());
  return PhysicalPosition{x * scale, y * scale};
}

Result<PhysicalSize> WebviewImpl::size() const {
  check_main_thread();
  const int scale = gtk_widget_get_scale_factor(widget());
  return PhysicalSize{
      static_cast<std::uint32_t>(std::max(0, gtk_widget_get_allocated_width(widget())) * scale),
      static_cast<std::uint32_t>(std::max(0, gtk_widget_get_allocated_height(widget())) * scale)};
}

Result<void> WebviewImpl::print() {
  check_main_thread();
  auto operation = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(m_view));
  webkit_print_operation_run_dialog(operation.get(), m_window.gtk_window());
  return {};
}

Result<void> WebviewImpl::toggle_devtools() {
  check_main_thread();
  WebKitSettings* settings = webkit_web_view_get_settings(m_view);
  if (!webkit_settings_get_enable_developer_extras(settings))
    return fail("developer tools are not enabled for this web view");
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(m_view);
  if (webkit_web_inspector_get_web_view(inspector))
    webkit_web_inspector_close(inspector);
  else
    webkit_web_inspector_show(inspector);
  return {};
}

}  // namespace platform::gtk
