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

void add_accelerator(GtkWidget* item, const std::optional<Accelerator>& accelerator,
                     GtkAccelGroup* group) {
  if (!accelerator || !group) return;
  if (auto keys = accelerator_keys(*accelerator))
    gtk_widget_add_accelerator(item, "activate", group, keys->first, keys->second,
                               GTK_ACCEL_VISIBLE);
}

void append_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                    const std::shared_ptr<const MenuCallbacks>& callbacks, GtkAccelGroup* group);

GtkWidget* build_entry(const MenuEntry& entry,
                       const std::shared_ptr<const MenuCallbacks>& callbacks, GtkAccelGroup* group) {
  if (auto* item = std::get_if<MenuItem>(&entry)) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item->text.c_str());
    gtk_widget_set_sensitive(widget, item->enabled);
    add_accelerator(widget, item->accelerator, group);
    attach_action(widget, ItemAction{callbacks, item->id});
    return widget;
  }
  if (std::holds_alternative<Separator>(entry)) return gtk_separator_menu_item_new();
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
  for (const MenuEntry& entry : entries) {
    GtkWidget* widget = build_entry(entry, callbacks, group);
    if (!widget) continue;
    gtk_widget_show(widget);
    gtk_menu_shell_append(shell, widget);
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
