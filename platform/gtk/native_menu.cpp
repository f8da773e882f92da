#include "platform/gtk/native_menu.h"

namespace platform::gtk {
namespace {

struct ItemAction {
  std::shared_ptr<const MenuCallbacks> callbacks;
  std::variant<std::string, PredefinedItem> what;
};

void on_activate(GtkMenuItem*, gpointer data) {
  auto* action = static_cast<ItemAction*>(data);
  if (auto* id = std::get_if<std::string>(&action->what)) {
    if (action->callbacks->item_selected) action->callbacks->item_selected(*id);
  } else if (action->callbacks->predefined) {
    action->callbacks->predefined(std::get<PredefinedItem>(action->what));
  }
}

void attach_action(GtkWidget* item, ItemAction action) {
  auto* owned = new ItemAction(std::move(action));
  g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), owned,
                        [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); },
                        GConnectFlags{});
}

// Whether the user could choose `item` now: it and every menu item that leads to it are
// enabled. Asked here because an accelerator of a hidden menu bar still fires.
bool can_activate(GtkWidget* item) {
  for (GtkWidget* widget = item; widget;) {
    if (!gtk_widget_is_sensitive(widget)) return false;
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (!parent || !GTK_IS_MENU(parent)) return true;
    widget = gtk_menu_get_attach_widget(GTK_MENU(parent));
  }
  return true;
}

gboolean fire_accelerator(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto* item = static_cast<GtkWidget*>(data);
  if (!can_activate(item)) return FALSE;
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  return TRUE;
}

// Connected to the group, not to the item: GTK lets an item's own accelerators fire only
// while its menu bar is shown, and this bar stays hidden until Alt is pressed.
void add_accelerator(GtkWidget* item, const std::optional<Accelerator>& accelerator,
                     GtkAccelGroup* group) {
  if (!accelerator) return;
  auto keys = accelerator_keys(*accelerator);
  if (!keys) return;
  if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); label && GTK_IS_ACCEL_LABEL(label))
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keys->first, keys->second);
  if (!group) return;
  GClosure* closure = g_cclosure_new(G_CALLBACK(fire_accelerator), g_object_ref(item),
                                     [](gpointer data, GClosure*) { g_object_unref(data); });
  gtk_accel_group_connect(group, keys->first, keys->second, GTK_ACCEL_VISIBLE, closure);
}

void append_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                    const std::shared_ptr<const MenuCallbacks>& callbacks, GtkAccelGroup* group);

GtkWidget* build_entry(const MenuEntry& entry,
                       const std::shared_ptr<const MenuCallbacks>& callbacks, GtkAccelGroup* group) {
  if (auto* item = std::get_if<MenuItem>(&entry)) {
    GtkWidget* widget = item->checked ? gtk_check_menu_item_new_with_label(item->text.c_str())
                                      : gtk_menu_item_new_with_label(item->text.c_str());
    if (item->checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item->checked);
    gtk_widget_set_sensitive(widget, item->enabled);
    add_accelerator(widget, item->accelerator, group);
    attach_action(widget, ItemAction{callbacks, item->id});
    return widget;
  }
  if (auto* item = std::get_if<PredefinedItem>(&entry)) {
    if (!has_gtk_counterpart(item->action)) return nullptr;
    GtkWidget* widget = gtk_menu_item_new_with_label(item->text.c_str());
    add_accelerator(widget, item->accelerator, group);
    attach_action(widget, ItemAction{callbacks, *item});
    return widget;
  }
  const auto& submenu = std::get<Submenu>(entry);
  GtkWidget* widget = gtk_menu_item_new_with_label(submenu.title.c_str());
  gtk_widget_set_sensitive(widget, submenu.enabled);
  GtkWidget* menu = gtk_menu_new();
  if (group) gtk_menu_set_accel_group(GTK_MENU(menu), group);
  append_entries(GTK_MENU_SHELL(menu), submenu.entries, callbacks, group);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
  return widget;
}

void append_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                    const std::shared_ptr<const MenuCallbacks>& callbacks, GtkAccelGroup* group) {
  // Items left out (the macOS-only ones) would leave separators side by side or at an end;
  // a separator is only added between two shown entries.
  bool separator_due = false;
  bool any_shown = false;
  for (const MenuEntry& entry : entries) {
    if (std::holds_alternative<Separator>(entry)) {
      separator_due = any_shown;
      continue;
    }
    GtkWidget* widget = build_entry(entry, callbacks, group);
    if (!widget) continue;
    if (separator_due) {
      GtkWidget* separator = gtk_separator_menu_item_new();
      gtk_widget_show(separator);
      gtk_menu_shell_append(shell, separator);
      separator_due = false;
    }
    gtk_widget_show(widget);
    gtk_menu_shell_append(shell, widget);
    any_shown = true;
  }
}

}  // namespace

bool has_gtk_counterpart(PredefinedAction action) {
  return action != PredefinedAction::Services && action != PredefinedAction::HideOthers;
}

std::optional<std::pair<guint, GdkModifierType>> accelerator_keys(const Accelerator& accelerator) {
  if (accelerator.key == 0) return std::nullopt;
  guint key = gdk_unicode_to_keyval(static_cast<unsigned char>(accelerator.key));
  unsigned mask = 0;
  auto has = [&](Modifier m) { return (accelerator.modifiers & static_cast<unsigned>(m)) != 0; };
  if (has(Modifier::Shift)) mask |= GDK_SHIFT_MASK;
  if (has(Modifier::Alt)) mask |= GDK_MOD1_MASK;
  if (has(Modifier::Super)) mask |= GDK_CONTROL_MASK;
  if (has(Modifier::Control)) mask |= has(Modifier::Super) ? GDK_SUPER_MASK : GDK_CONTROL_MASK;
  return std::pair{key, static_cast<GdkModifierType>(mask)};
}

GtkWidget* build_menu(const Menu& menu, std::shared_ptr<const MenuCallbacks> callbacks,
                      GtkAccelGroup* accelerators) {
  GtkWidget* shell = gtk_menu_new();
  if (accelerators) gtk_menu_set_accel_group(GTK_MENU(shell), accelerators);
  append_entries(GTK_MENU_SHELL(shell), menu.entries, callbacks, accelerators);
  return shell;
}

GtkWidget* build_menu_bar(const MenuBar& bar, std::shared_ptr<const MenuCallbacks> callbacks,
                          GtkAccelGroup* accelerators) {
  GtkWidget* shell = gtk_menu_bar_new();
  append_entries(GTK_MENU_SHELL(shell), bar.menu.entries, callbacks, accelerators);
  return shell;
}

}  // namespace platform::gtk
