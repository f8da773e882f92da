/*
 * Loads a class's rules into a CSS provider on the first call that names it; that call and later
 * ones then tag their widget.
 */
#include "platform/gtk/widget_style.h"

#include <set>
#include <string>

#include "platform/gtk/gobject_ptr.h"

namespace platform::gtk {

void add_styled_class(GtkWidget* widget, const char* css_class, const char* rules) {
  static std::set<std::string> installed;
  // A repeated class fails the insert, so its `rules` argument is ignored and the first ones stay.
  if (installed.insert(css_class).second) {
    auto provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), rules, -1, nullptr);
    // The screen keeps its own reference.
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(widget),
                                              GTK_STYLE_PROVIDER(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), css_class);
}

}  // namespace platform::gtk
