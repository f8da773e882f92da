#pragma once

// The web view's find bar: a small bar over the page's top-right corner, below the window
// buttons, that finds text in the page through the engine's find controller. Typing searches
// (case-insensitively, wrapping around), Enter goes to the next match and Shift+Enter to the
// previous one, Escape closes the bar and gives the focus back to the page; the bar shows
// how many matches there are.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.h"

namespace platform::gtk {

class FindBar {
 public:
  // Matches counted at most; past it the bar says "More than 1000 matches".
  static constexpr guint kMaxMatches = 1000;
  // The longest text searched for, in characters.
  static constexpr gint kMaxText = 256;

  // The bar is added to `overlay`, the view's ancestor, hidden.
  FindBar(WebKitWebView* view, GtkOverlay* overlay);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // Shows the bar with its text selected and the focus in it.
  void open();
  // Hides the bar, takes the highlight off the page and gives the page the focus.
  void close();
  bool shown() const;

 private:
  static void text_changed(GtkEditable*, gpointer data);
  static gboolean key_pressed(GtkWidget*, GdkEventKey* event, gpointer data);
  static void counted(WebKitFindController*, guint count, gpointer data);
  static void not_found(WebKitFindController*, gpointer data);

  void step(bool backwards);
  void show_count(guint count);

  WebKitWebView* m_view;
  GObjectPtr<WebKitFindController> m_controller;
  GObjectPtr<GtkWidget> m_bar;
  GtkWidget* m_entry = nullptr;  // m_bar's
  GtkWidget* m_count = nullptr;  // m_bar's
};

}  // namespace platform::gtk
