/*
 * Settles the permission requests of one web view, one at a time and in order of arrival. request
 * queues them, and next puts the front one to the program's handler, which allows it, denies it or
 * has the user asked. In the last case a bar over the page shows the question and the request
 * stays at the front until answer settles it and calls next again. m_asking is true just while a
 * question is open, and the bar is built on first need and then reused.
 */
#include "platform/gtk/permission_prompt.h"

#include <utility>

#include "platform/gtk/app_impl.h"
#include "platform/gtk/webview_impl.h"
#include "platform/gtk/widget_style.h"

namespace platform::gtk {

namespace {

// Maps WebKit's request classes to the program's kinds. A request of a class not listed, or for
// media with neither audio nor video, becomes Other.
PermissionKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return PermissionKind::Geolocation;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Tested first, so sharing a display is reported as such whatever the audio and video checks
    // would say.
    if (webkit_user_media_permission_is_for_display_device(media)) return PermissionKind::ScreenSharing;
    bool audio = webkit_user_media_permission_is_for_audio_device(media);
    bool video = webkit_user_media_permission_is_for_video_device(media);
    if (audio && video) return PermissionKind::CameraAndMicrophone;
    if (video) return PermissionKind::Camera;
    if (audio) return PermissionKind::Microphone;
    return PermissionKind::Other;
  }
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return PermissionKind::PointerLock;
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return PermissionKind::ProtectedMedia;
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return PermissionKind::DeviceList;
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return PermissionKind::StorageAccess;
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return PermissionKind::Clipboard;
  return PermissionKind::Other;
}

void style_bar(GtkWidget* bar) {
  add_styled_class(bar, "permission-prompt",
                   "box.permission-prompt { background-color: @theme_bg_color;"
                   "  border: 1px solid @borders; border-radius: 8px; padding: 8px 10px;"
                   "  box-shadow: 0 2px 8px rgba(0, 0, 0, 0.25); }"
                   "box.permission-prompt label { margin-right: 12px; }");
}

}  // namespace

PermissionPrompts::PermissionPrompts(WebviewImpl& webview) : m_webview(webview) {}

PermissionPrompts::~PermissionPrompts() {
  // Every request still waiting gets an answer before its reference is dropped.
  for (auto& pending : m_waiting) webkit_permission_request_deny(pending.request.get());
  m_waiting.clear();
  if (m_bar.get()) {
    g_signal_handlers_disconnect_by_data(m_bar.get(), this);
    // The click handlers sit on the buttons, not on the bar, so each child has to be disconnected
    // too. Otherwise a button that outlives this object could call into it.
    GList* children = gtk_container_get_children(GTK_CONTAINER(m_bar.get()));
    for (GList* each = children; each; each = each->next)
      g_signal_handlers_disconnect_by_data(each->data, this);
    g_list_free(children);
    if (GtkWidget* parent = gtk_widget_get_parent(m_bar.get()))
      gtk_container_remove(GTK_CONTAINER(parent), m_bar.get());
  }
}

// Leaves m_bar null when the web view has no overlay above it, which next turns into a denial.
void PermissionPrompts::build_bar() {
  GtkWidget* overlay = gtk_widget_get_ancestor(m_webview.widget(), GTK_TYPE_OVERLAY);
  if (!overlay) return;
  m_bar = GObjectPtr<GtkWidget>::retain(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6));
  GtkWidget* bar = m_bar.get();
  style_bar(bar);
  m_question = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(m_question), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(m_question), 60);
  GtkWidget* deny = gtk_button_new_with_label("Deny");
  GtkWidget* allow = gtk_button_new_with_label("Allow");
  gtk_style_context_add_class(gtk_widget_get_style_context(allow), "suggested-action");
  gtk_box_pack_start(GTK_BOX(bar), m_question, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(bar), deny, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), allow, FALSE, FALSE, 0);
  gtk_widget_set_halign(bar, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  gtk_widget_set_margin_top(bar, 40);
  gtk_widget_show_all(bar);
  // Has to follow the show_all above, which would skip the bar if this were set. From here on a
  // show_all on the window cannot reveal the hidden bar.
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_widget_hide(bar);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar);
  // The swapped form passes `this` as the first argument, and the plus turns the lambda into the
  // plain function pointer a GTK callback needs.
  g_signal_connect_swapped(allow, "clicked",
                           G_CALLBACK(+[](PermissionPrompts* self) { self->answer(true); }), this);
  g_signal_connect_swapped(deny, "clicked",
                           G_CALLBACK(+[](PermissionPrompts* self) { self->answer(false); }), this);
}

void PermissionPrompts::request(WebKitPermissionRequest* request) {
  // Beyond the limit a request is denied at once, without consulting the handler, so a page cannot
  // grow the queue without bound.
  if (m_waiting.size() >= kMaxWaiting) {
    webkit_permission_request_deny(request);
    return;
  }
  // The address is read when the request arrives, not when its turn comes.
  m_waiting.push_back({GObjectPtr<WebKitPermissionRequest>::retain(request),
                       PermissionRequest{kind_of(request), m_webview.url()}});
  // While a question is open the new request just waits; answer will get to it.
  if (!m_asking) next();
}

// Works through the queue until a request needs the user or none is left. With A to be allowed, B
// to be asked about and C behind them, A is settled at once, the bar shows B, and the handler is
// not consulted about C until B is answered.
void PermissionPrompts::next() {
  App& app = m_webview.app();
  const auto& decide = m_webview.app().core().handlers().permission_request;
  while (!m_waiting.empty()) {
    Pending& front = m_waiting.front();
    PermissionDecision decision = decide ? decide(app, m_webview, front.info) : PermissionDecision{};
    if (decision.kind == PermissionDecision::Kind::Ask) {
      if (!m_bar.get()) build_bar();
      // There is nowhere to ask, so the request is denied. The kind is therefore tested again
      // below.
      if (!m_bar.get()) decision.kind = PermissionDecision::Kind::Deny;
    }
    if (decision.kind == PermissionDecision::Kind::Ask) {
      gtk_label_set_text(GTK_LABEL(m_question), decision.question.c_str());
      gtk_widget_show(m_bar.get());
      // Returns without removing the request: answer takes it from the front.
      m_asking = true;
      return;
    }
    if (decision.kind == PermissionDecision::Kind::Allow)
      webkit_permission_request_allow(front.request.get());
    else
      webkit_permission_request_deny(front.request.get());
    m_waiting.pop_front();
  }
  m_asking = false;
  if (m_bar.get()) gtk_widget_hide(m_bar.get());
}

void PermissionPrompts::answer(bool allowed) {
  if (!m_asking || m_waiting.empty()) return;
  // Taken off the queue, with m_asking cleared, before WebKit and the program are called. The
  // local copy stays valid even if one of them changes the queue.
  Pending front = std::move(m_waiting.front());
  m_waiting.pop_front();
  m_asking = false;
  if (allowed)
    webkit_permission_request_allow(front.request.get());
  else
    webkit_permission_request_deny(front.request.get());
  // Reports only what the user decided; requests settled directly in next do not come through
  // here.
  if (const auto& answered = m_webview.app().core().handlers().permission_answered)
    answered(m_webview.app(), m_webview, front.info, allowed);
  next();
}

// Denies the question on display along with those behind it, without calling permission_answered.
// The bar is only hidden, ready for the next question.
void PermissionPrompts::deny_all() {
  for (auto& pending : m_waiting) webkit_permission_request_deny(pending.request.get());
  m_waiting.clear();
  m_asking = false;
  if (m_bar.get()) gtk_widget_hide(m_bar.get());
}

PermissionPrompts& WebviewImpl::permission_prompts() {
  // Created with the first request, so a view that never asks for anything has no prompts object.
  if (!m_prompts) m_prompts = std::make_unique<PermissionPrompts>(*this);
  return *m_prompts;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  static_cast<WebviewImpl*>(data)->permission_prompts().request(request);
  // TRUE tells WebKit that the request is taken care of, which lets the answer come later.
  return TRUE;
}

}  // namespace platform::gtk
