/*
 * Searches a web page from a small entry bar laid over it. A change of the entry's text starts a
 * search and a separate count on WebKit's find controller, whose signals later set the count
 * label. Enter and the arrow buttons step through the search the controller holds, and closing
 * ends it. The bar is built once and then shown or hidden, so its text survives closing and is
 * searched again on opening. The signal handlers hold a bare pointer to the object, so the
 * destructor disconnects them.
 */
#include "platform/gtk/find_bar.h"

#include <string>

#include "platform/gtk/widget_style.h"

namespace platform::gtk {
namespace {

// Searching and counting share these options, so the number shown fits the matches that stepping
// visits.
constexpr guint32 kOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// The @ names are colours of the current GTK theme, so the bar follows it.
void style_bar(GtkWidget* bar) {
  add_styled_class(bar, "find-bar",
                   "box.find-bar { background-color: @theme_bg_color;"
                   "  border: 1px solid @borders; border-radius: 6px;"
                   "  padding: 4px; box-shadow: 0 1px 4px rgba(0, 0, 0, 0.2); }"
                   "box.find-bar label { margin: 0 6px; }");
}

GtkWidget* icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(button, tooltip);
  // A click leaves the focus in the entry, so Enter and Escape still reach key_pressed afterwards.
  gtk_widget_set_focus_on_click(button, FALSE);
  return button;
}

}  // namespace

FindBar::FindBar(WebKitWebView* view, GtkOverlay* overlay)
    : m_view(view),
      m_controller(GObjectPtr<WebKitFindController>::retain(webkit_web_view_get_find_controller(view))) {
  // retain() adds a reference beside the new box's floating one, which the overlay sinks when the
  // bar is added. The bar thus outlives its removal from the overlay.
  m_bar = GObjectPtr<GtkWidget>::retain(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2));
  GtkWidget* bar = m_bar.get();
  style_bar(bar);
  m_entry = gtk_entry_new();
  gtk_entry_set_max_length(GTK_ENTRY(m_entry), kMaxText);
  gtk_entry_set_width_chars(GTK_ENTRY(m_entry), 22);
  gtk_entry_set_placeholder_text(GTK_ENTRY(m_entry), "Find in page");
  m_count = gtk_label_new("");
  // Ten characters fit "No matches" and "99 matches", so the bar keeps its width for short counts.
  gtk_label_set_width_chars(GTK_LABEL(m_count), 10);
  GtkWidget* previous = icon_button("go-up-symbolic", "Previous match (Shift+Enter)");
  GtkWidget* next = icon_button("go-down-symbolic", "Next match (Enter)");
  GtkWidget* done = icon_button("window-close-symbolic", "Close (Escape)");
  gtk_box_pack_start(GTK_BOX(bar), m_entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), m_count, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), done, FALSE, FALSE, 0);
  // Below the floating window buttons, clear of the page's edge.
  gtk_widget_set_halign(bar, GTK_ALIGN_END);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  gtk_widget_set_margin_top(bar, 40);
  gtk_widget_set_margin_end(bar, 12);
  // The order matters: the children are shown first, then the bar is shut off from show_all, which
  // would otherwise skip it now or reveal it later with the whole window.
  gtk_widget_show_all(bar);
  gtk_widget_set_no_show_all(bar, TRUE);
  gtk_widget_hide(bar);
  gtk_overlay_add_overlay(overlay, bar);

  g_signal_connect(m_entry, "changed", G_CALLBACK(text_changed), this);
  g_signal_connect(m_entry, "key-press-event", G_CALLBACK(key_pressed), this);
  // The swapped connection passes the object as the first argument, which is the only one the
  // lambda takes.
  g_signal_connect_swapped(previous, "clicked", G_CALLBACK(+[](FindBar* self) { self->step(true); }),
                           this);
  g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](FindBar* self) { self->step(false); }), this);
  g_signal_connect_swapped(done, "clicked", G_CALLBACK(+[](FindBar* self) { self->close(); }), this);
  g_signal_connect(m_controller.get(), "counted-matches", G_CALLBACK(counted), this);
  g_signal_connect(m_controller.get(), "failed-to-find-text", G_CALLBACK(not_found), this);
}

FindBar::~FindBar() {
  g_signal_handlers_disconnect_by_data(m_controller.get(), this);
  // The window's widget tree may be gone already; the references keep the objects to
  // disconnect from.
  GList* children = gtk_container_get_children(GTK_CONTAINER(m_bar.get()));
  // The entry and the buttons are direct children of the bar, so this reaches the handlers
  // connected inside it.
  for (GList* each = children; each; each = each->next)
    g_signal_handlers_disconnect_by_data(each->data, this);
  g_list_free(children);
  if (GtkWidget* parent = gtk_widget_get_parent(m_bar.get()))
    gtk_container_remove(GTK_CONTAINER(parent), m_bar.get());
}

bool FindBar::shown() const { return gtk_widget_get_visible(m_bar.get()); }

void FindBar::open() {
  gtk_widget_show(m_bar.get());
  gtk_widget_grab_focus(m_entry);  // selects the entry's text
  // Showing the bar emits no "changed", and close() ended the last search, so text left in the
  // entry is searched again by hand. The handler ignores its first argument.
  if (gtk_entry_get_text_length(GTK_ENTRY(m_entry)) > 0) text_changed(nullptr, this);
}

void FindBar::close() {
  // Without this, closing a hidden bar would still move the focus to the page.
  if (!shown()) return;
  gtk_widget_hide(m_bar.get());
  webkit_find_controller_search_finish(m_controller.get());
  gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

void FindBar::text_changed(GtkEditable*, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  const char* text = gtk_entry_get_text(GTK_ENTRY(self->m_entry));
  // An empty entry ends the search, which takes the highlight off the page, and blanks the label
  // rather than showing "No matches".
  if (!text || !*text) {
    webkit_find_controller_search_finish(self->m_controller.get());
    gtk_label_set_text(GTK_LABEL(self->m_count), "");
    return;
  }
  // The search marks the matches and reports failure through not_found; the total comes from the
  // count, through counted.
  webkit_find_controller_search(self->m_controller.get(), text, kOptions, kMaxMatches);
  webkit_find_controller_count_matches(self->m_controller.get(), text, kOptions, kMaxMatches);
}

// TRUE keeps the key from the entry's own handling; FALSE lets ordinary typing through to it.
gboolean FindBar::key_pressed(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  switch (event->keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: self->step((event->state & GDK_SHIFT_MASK) != 0); return TRUE;
    case GDK_KEY_Escape: self->close(); return TRUE;
    default: return FALSE;
  }
}

void FindBar::step(bool backwards) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(m_entry));
  if (!text || !*text) return;
  // The controller steps from the search it holds; one the page's load dropped starts anew.
  const char* held = webkit_find_controller_get_search_text(m_controller.get());
  // A new search already lands on a match, so this returns without stepping, which would skip that
  // one.
  if (g_strcmp0(held, text) != 0) {
    webkit_find_controller_search(m_controller.get(), text, kOptions, kMaxMatches);
    return;
  }
  if (backwards)
    webkit_find_controller_search_previous(m_controller.get());
  else
    webkit_find_controller_search_next(m_controller.get());
}

void FindBar::counted(WebKitFindController*, guint count, gpointer data) {
  static_cast<FindBar*>(data)->show_count(count);
}

void FindBar::not_found(WebKitFindController*, gpointer data) {
  static_cast<FindBar*>(data)->show_count(0);
}

// 0 gives "No matches", 1 gives "1 match", 1000 is still shown exactly, and only a count above it
// gives "More than 1000 matches".
void FindBar::show_count(guint count) {
  std::string text = count == 0            ? std::string("No matches")
                     : count == 1          ? std::string("1 match")
                     : count > kMaxMatches ? "More than " + std::to_string(kMaxMatches) + " matches"
                                           : std::to_string(count) + " matches";
  gtk_label_set_text(GTK_LABEL(m_count), text.c_str());
}

}  // namespace platform::gtk
