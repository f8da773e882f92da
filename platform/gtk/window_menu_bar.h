#pragma once

// A window's menu bar as Linux browsers and web-app shells show it: hidden, so the page keeps
// the window's top edge, until Alt is pressed and released on its own; hidden again once a
// menu has been used or Alt or Escape is pressed again. It floats over the page's top-left
// corner instead of pushing the page down. Its accelerators work all the time, but only for
// keys the page leaves alone: a key goes to the page first, and reaches the accelerators
// when the page did not take it (WebKit hands such keys back to the window).

#include <gtk/gtk.h>

#include <functional>

#include "platform/gtk/gobject_ptr.h"

namespace platform::gtk {

class WindowMenuBar {
 public:
  // `overlay` is the window's content overlay; the bar is added to it as an overlay child.
  WindowMenuBar(GtkWindow* window, GtkOverlay* overlay);
  ~WindowMenuBar();
  WindowMenuBar(const WindowMenuBar&) = delete;
  WindowMenuBar& operator=(const WindowMenuBar&) = delete;

  // Replaces the bar (none when `bar` is null) and the accelerators that go with it.
  void install(GtkWidget* bar, GObjectPtr<GtkAccelGroup> accelerators);
  // Asked about a key that the page, the focused widget and the accelerators all left
  // alone; true when it was used.
  void on_unused_key(std::function<bool(GdkEventKey*)> handler) { m_unused_key = std::move(handler); }
  bool shown() const;
  void show();
  void hide();
  // Room the bar leaves at its start, for what floats there before it (the window buttons).
  void set_leading_space(int pixels);

 private:
  static gboolean key_pressed(GtkWidget* widget, GdkEventKey* event, gpointer data);
  static gboolean key_released(GtkWidget* widget, GdkEventKey* event, gpointer data);
  static void deactivated(GtkMenuShell* shell, gpointer data);
  static void active_changed(GObject* window, GParamSpec*, gpointer data);

  GtkWindow* m_window;
  GtkOverlay* m_overlay;
  GtkWidget* m_bar = nullptr;
  int m_leading_space = 0;
  GObjectPtr<GtkAccelGroup> m_accelerators;
  std::function<bool(GdkEventKey*)> m_unused_key;
  // Alt went down with no other key or modifier, and nothing else has been pressed since.
  bool m_alt_alone = false;
};

}  // namespace platform::gtk
