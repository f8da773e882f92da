#include "platform/gtk/window_menu_bar.h"

#include <utility>

namespace platform::gtk {
namespace {

bool is_alt(guint keyval) { return keyval == GDK_KEY_Alt_L || keyval == GDK_KEY_Alt_R; }

constexpr guint kModifiers =
    GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK;

}  // namespace

WindowMenuBar::WindowMenuBar(GtkWindow* window, GtkOverlay* overlay)
    : m_window(window), m_overlay(overlay) {
  g_signal_connect(window, "key-press-event", G_CALLBACK(key_pressed), this);
  g_signal_connect(window, "key-release-event", G_CALLBACK(key_released), this);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(active_changed), this);
}

WindowMenuBar::~WindowMenuBar() {
  g_signal_handlers_disconnect_by_data(m_window, this);
  install(nullptr, GObjectPtr<GtkAccelGroup>());
}

void WindowMenuBar::install(GtkWidget* bar, GObjectPtr<GtkAccelGroup> accelerators) {
  if (m_bar) {
    g_signal_handlers_disconnect_by_data(m_bar, this);
    gtk_widget_destroy(m_bar);
    m_bar = nullptr;
  }
  // A destroyed window has let go of its groups already.
  if (m_accelerators.get() &&
      g_slist_find(gtk_accel_groups_from_object(G_OBJECT(m_window)), m_accelerators.get()))
    gtk_window_remove_accel_group(m_window, m_accelerators.get());
  m_accelerators = std::move(accelerators);
  if (m_accelerators.get()) gtk_window_add_accel_group(m_window, m_accelerators.get());
  if (!bar) return;
  m_bar = bar;
  // A menu bar draws no background of its own, and over the page it must: the theme's
  // window colour, with an edge where it ends.
  auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(),
                                  "menubar { background-color: @theme_bg_color;"
                                  " border: solid @borders; border-width: 0 1px 1px 0;"
                                  " border-bottom-right-radius: 4px; }",
                                  -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_widget_set_halign(bar, GTK_ALIGN_START);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  gtk_widget_set_margin_start(bar, m_leading_space);
  gtk_widget_show_all(bar);
  // Shown on demand only: the window's own show_all must leave it hidden.
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_widget_hide(bar);
  gtk_overlay_add_overlay(m_overlay, bar);
  g_signal_connect(bar, "deactivate", G_CALLBACK(deactivated), this);
  // The bar goes with the window's widget tree when the window is destroyed first.
  g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<WindowMenuBar*>(data)->m_bar = nullptr;
                   }),
                   this);
}

bool WindowMenuBar::shown() const { return m_bar && gtk_widget_get_visible(m_bar); }

void WindowMenuBar::set_leading_space(int pixels) {
  m_leading_space = pixels;
  if (m_bar && gtk_widget_get_margin_start(m_bar) != pixels) gtk_widget_set_margin_start(m_bar, pixels);
}

void WindowMenuBar::show() {
  if (m_bar) gtk_widget_show(m_bar);
}

void WindowMenuBar::hide() {
  if (m_bar) gtk_widget_hide(m_bar);
}

gboolean WindowMenuBar::key_pressed(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WindowMenuBar*>(data);
  // GTK's own order when nothing of ours has to come after the page.
  if (!self->m_bar && !self->m_unused_key) return FALSE;
  self->m_alt_alone = is_alt(event->keyval) && (event->state & kModifiers) == 0;
  if (event->keyval == GDK_KEY_Escape && self->shown()) self->hide();

  // GTK asks the window's accelerators before the focused widget; here the focused widget
  // (the page) comes first. WebKit answers at once that it took the key and later, when the
  // page did not use it, sends the same event to the window again, marked so that the web
  // view lets it through; then the accelerators get it. The steps after that are GTK's own.
  GtkWindow* window = GTK_WINDOW(widget);
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  if (self->m_unused_key && self->m_unused_key(event)) return TRUE;
  // Returning false would run GTK's handler, which hands the key to the page a second time.
  gtk_bindings_activate_event(G_OBJECT(widget), event);
  return TRUE;
}

gboolean WindowMenuBar::key_released(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<WindowMenuBar*>(data);
  if (self->m_bar && is_alt(event->keyval) && self->m_alt_alone) {
    if (self->shown())
      self->hide();
    else
      self->show();
  }
  self->m_alt_alone = false;
  return FALSE;  // the page sees the release as well
}

void WindowMenuBar::deactivated(GtkMenuShell*, gpointer data) {
  static_cast<WindowMenuBar*>(data)->hide();
}

void WindowMenuBar::active_changed(GObject* window, GParamSpec*, gpointer data) {
  auto* self = static_cast<WindowMenuBar*>(data);
  // Another window took the focus while the bar was shown but unused; an open menu keeps it.
  if (!gtk_window_is_active(GTK_WINDOW(window)) && self->m_bar &&
      !gtk_menu_shell_get_selected_item(GTK_MENU_SHELL(self->m_bar)))
    self->hide();
}

}  // namespace platform::gtk
