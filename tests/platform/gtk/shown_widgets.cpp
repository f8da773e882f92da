/*
 * Walks GTK's widget trees so that a test can read what is on screen. Searches start from GTK's
 * list of all toplevels, because menus and dialogs live in windows of their own, and go down
 * through containers depth first. The lists GTK returns belong to the caller and are freed here,
 * while the widgets in them are only borrowed. The pointers handed back therefore last no longer
 * than GTK keeps those widgets.
 */
#include "tests/platform/gtk/shown_widgets.h"

namespace tests::gtk {

namespace {

// Appends to the caller's vector, so one vector collects the whole tree in the order the recursion
// meets the labels. Labels without text add nothing.
void collect_labels(GtkWidget* widget, std::vector<std::string>& texts) {
  if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget)) {
    std::string text = gtk_label_get_text(GTK_LABEL(widget));
    if (!text.empty()) texts.push_back(text);
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* each = children; each; each = each->next) collect_labels(GTK_WIDGET(each->data), texts);
    g_list_free(children);
  }
}

WebKitWebView* web_view_under(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  // The loop stops at the first hit but still falls through to the free, so the list does not leak
  // on success.
  for (GList* each = children; each && !found; each = each->next)
    found = web_view_under(GTK_WIDGET(each->data));
  g_list_free(children);
  return found;
}

}  // namespace

std::vector<GtkWindow*> shown_toplevels(bool (*kind)(GtkWindow*)) {
  std::vector<GtkWindow*> found;
  GList* all = gtk_window_list_toplevels();
  for (GList* each = all; each; each = each->next) {
    auto* window = GTK_WINDOW(each->data);
    // GTK also lists toplevels that exist but are not shown. The mapped test comes first, so the
    // predicate sees only windows on screen.
    if (gtk_widget_get_mapped(GTK_WIDGET(window)) && kind(window)) found.push_back(window);
  }
  g_list_free(all);
  return found;
}

std::vector<GtkWindow*> shown_menus() {
  // Being a popup window is not enough, as tooltips are popups too; the child must be a menu. The
  // lambda captures nothing, which lets it convert to the plain function pointer.
  return shown_toplevels([](GtkWindow* window) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    return gtk_window_get_window_type(window) == GTK_WINDOW_POPUP && child && GTK_IS_MENU(child);
  });
}

std::vector<std::string> visible_labels(GtkWidget* widget) {
  std::vector<std::string> texts;
  collect_labels(widget, texts);
  return texts;
}

WebKitWebView* find_web_view() {
  WebKitWebView* found = nullptr;
  // Mapping is not checked here, so a web view in a hidden window is found as well.
  GList* all = gtk_window_list_toplevels();
  for (GList* each = all; each && !found; each = each->next)
    found = web_view_under(GTK_WIDGET(each->data));
  g_list_free(all);
  return found;
}

}  // namespace tests::gtk
