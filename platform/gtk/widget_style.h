#pragma once

// Style rules of this backend's own widgets.

#include <gtk/gtk.h>

namespace platform::gtk {

// Gives `widget` the style class `css_class` and the style `rules` written for that class.
// The rules go to the whole screen, once per class, so that they reach the widget's children
// and the nodes GTK draws around it too; each rule must name the class, so that nothing
// else matches.
void add_styled_class(GtkWidget* widget, const char* css_class, const char* rules);

}  // namespace platform::gtk
