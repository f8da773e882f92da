#pragma once

// What GTK shows, seen from inside the test's process: for engine tests that read menus and
// dialogs, which pop up in toplevel windows of their own. Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace tests::gtk {

// The mapped toplevels for which `kind` holds.
std::vector<GtkWindow*> shown_toplevels(bool (*kind)(GtkWindow*));
// The menus popped up now (menu-bar menus, context menus), oldest first.
std::vector<GtkWindow*> shown_menus();
// The texts of the visible labels under `widget`, in widget order (a menu's: one per entry).
std::vector<std::string> visible_labels(GtkWidget* widget);
// The first web view in any toplevel; null when there is none.
WebKitWebView* find_web_view();

}  // namespace tests::gtk
