// What a browser's keys do to the page: reload and the find bar, and the
// keys that nothing in the window used, handed to the program.

#include "platform/gtk/app_impl.h"
#include "platform/gtk/find_bar.h"
#include "platform/gtk/webview_impl.h"

namespace platform::gtk {

namespace {

KeyPress key_press_of(const GdkEventKey* event) {
  KeyPress key;
  const char* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
  key.key = name ? name : "";
  key.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  key.shift = (event->state & GDK_SHIFT_MASK) != 0;
  key.alt = (event->state & GDK_MOD1_MASK) != 0;
  key.super = (event->state & (GDK_SUPER_MASK | GDK_META_MASK)) != 0;
  return key;
}

}  // namespace

Result<void> WebviewImpl::perform(PageAction action) {
  check_main_thread();
  switch (action) {
    case PageAction::Reload: webkit_web_view_reload(m_view); break;
    case PageAction::FindInPage: {
      if (!m_find_bar) {
        GtkWidget* overlay = gtk_widget_get_ancestor(widget(), GTK_TYPE_OVERLAY);
        if (!overlay) return fail("the web view has no place for a find bar");
        m_find_bar = std::make_unique<FindBar>(m_view, GTK_OVERLAY(overlay));
      }
      m_find_bar->open();
      break;
    }
  }
  return {};
}

bool WebviewImpl::unused_key(const GdkEventKey* event) {
  const auto& handler = m_app.core().handlers().unused_key;
  if (!handler) return false;
  const char* name = gdk_keyval_name(event->keyval);
  // Modifiers alone are no key of their own.
  if (event->is_modifier || !name) return false;
  return handler(m_app, *this, key_press_of(event));
}

}  // namespace platform::gtk
