#include "platform/gtk/decorations.h"

#include <cmath>

#include "platform/gtk/widget_style.h"

namespace platform::gtk {
namespace {

int round_to_int(double value) { return static_cast<int>(std::lround(value)); }

// Readable over any page colour. Every length is set here, not left to the theme: pages leave
// a box of a known size for the buttons. (For the whole screen: a widget's own rules would
// not reach its buttons.)
void style_floating_buttons(GtkWidget* widget) {
  add_styled_class(widget, "floating-window-buttons",
                   "headerbar.floating-window-buttons {"
                   "  background: none; border: none; box-shadow: none;"
                   "  min-height: 0; padding: 6px 8px; margin: 0; }"
                   "headerbar.floating-window-buttons button {"
                   "  background: rgba(255, 255, 255, 0.75); color: #222;"
                   "  border-style: solid; border-width: 1px;"
                   "  border-radius: 50%; box-shadow: 0 0 0 1px rgba(0, 0, 0, 0.15);"
                   "  min-width: 20px; min-height: 20px; padding: 2px; margin: 0 2px; }");
}

// Without a compositor GTK frames a client-decorated window with a solid border that is part
// of the X window, so the content would not be the size that was asked for. The page is the
// whole window here; resizing from the edges stays with the window manager's key bindings.
void drop_solid_frame(GtkWidget* window) {
  add_styled_class(window, "page-window",
                   "window.page-window.solid-csd decoration {"
                   "  margin: 0; padding: 0; border: none; box-shadow: none; }");
}

// The page fills the window from its top edge; the window buttons float over its top-left
// corner. An empty, never shown title bar turns on client-side decorations, so the window
// manager draws no title bar either.
GtkWidget* build_overlay_title_bar(GtkWindow* window, GtkOverlay* overlay, const WindowOptions& options,
                                   const std::string& layout) {
  GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_no_show_all(titlebar, TRUE);
  gtk_window_set_titlebar(window, titlebar);
  drop_solid_frame(GTK_WIDGET(window));
  GtkWidget* buttons = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(buttons), TRUE);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(buttons), layout.c_str());
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(buttons), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
  style_floating_buttons(buttons);
  gtk_widget_set_valign(buttons, GTK_ALIGN_START);
  gtk_widget_set_halign(buttons, GTK_ALIGN_START);
  if (options.traffic_light_position) {
    gtk_widget_set_margin_start(buttons, round_to_int(options.traffic_light_position->x));
    gtk_widget_set_margin_top(buttons, round_to_int(options.traffic_light_position->y));
  }
  gtk_overlay_add_overlay(overlay, buttons);
  return titlebar;
}

// A title bar of the toolkit's own, above the page, without the title text when hidden.
GtkWidget* build_header_bar(GtkWindow* window, const WindowOptions& options, const std::string& layout) {
  GtkWidget* titlebar = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(titlebar), TRUE);
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(titlebar), layout.c_str());
  // GTK copies a header bar's title into the window's: the bar keeps the title, and an
  // empty custom title is what hides it.
  gtk_header_bar_set_title(GTK_HEADER_BAR(titlebar), options.title.c_str());
  if (options.hidden_title)
    gtk_header_bar_set_custom_title(GTK_HEADER_BAR(titlebar),
                                    gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
  gtk_widget_show_all(titlebar);
  gtk_window_set_titlebar(window, titlebar);
  gtk_window_set_title(window, options.title.c_str());
  drop_solid_frame(GTK_WIDGET(window));
  return titlebar;
}

}  // namespace

std::string window_button_layout(bool minimizable, bool maximizable, bool closable) {
  std::string layout;
  auto add = [&](bool allowed, const char* button) {
    if (!allowed) return;
    if (!layout.empty()) layout += ',';
    layout += button;
  };
  add(closable, "close");
  add(minimizable, "minimize");
  add(maximizable, "maximize");
  // Everything before the colon goes at the start of the bar.
  return layout + ":";
}

GtkWidget* floating_window_buttons(GtkOverlay* overlay) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
  GtkWidget* found = nullptr;
  for (GList* at = children; at && !found; at = at->next)
    if (gtk_style_context_has_class(gtk_widget_get_style_context(GTK_WIDGET(at->data)),
                                    "floating-window-buttons"))
      found = GTK_WIDGET(at->data);
  g_list_free(children);
  return found;
}

void withhold_absent_functions(GtkWindow* window, bool minimizable, bool maximizable) {
  unsigned removed = 0;
  if (!minimizable) removed |= GDK_FUNC_MINIMIZE;
  if (!maximizable) removed |= GDK_FUNC_MAXIMIZE;
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     unsigned removed = GPOINTER_TO_UINT(data);
                     if (!gtk_window_get_deletable(GTK_WINDOW(widget))) removed |= GDK_FUNC_CLOSE;
                     // With GDK_FUNC_ALL set, the other bits name what the window manager should
                     // withhold.
                     if (removed)
                       gdk_window_set_functions(gtk_widget_get_window(widget),
                                                static_cast<GdkWMFunction>(GDK_FUNC_ALL | removed));
                   }),
                   GUINT_TO_POINTER(removed));
}

GtkWidget* build_decorations(GtkWindow* window, GtkOverlay* overlay, const WindowOptions& options) {
  const std::string layout =
      window_button_layout(options.minimizable, options.maximizable, options.closable);
  if (!options.decorations) {
    gtk_window_set_decorated(window, FALSE);
    return nullptr;
  }
  if (options.title_bar_style == TitleBarStyle::Overlay)
    return build_overlay_title_bar(window, overlay, options, layout);
  if (options.title_bar_style == TitleBarStyle::Transparent || options.hidden_title)
    return build_header_bar(window, options, layout);
  return nullptr;
}

}  // namespace platform::gtk
