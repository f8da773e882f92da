/*
 * Turns menu data into GTK widgets. build_menu and build_menu_bar create the shell and hand its
 * entries to append_entries, which calls build_entry for each one; a submenu leads back into
 * append_entries for its own shell. A click raises the item's "activate" signal, and a shortcut
 * does the same through the accelerator group, so both end in on_activate. Items share one
 * MenuCallbacks through shared pointers, which keeps it alive as long as an item can still fire.
 */
#include "platform/gtk/native_menu.h"

#include <algorithm>
#include <cmath>

#include "platform/gtk/pixbuf.h"

namespace platform::gtk {
namespace {

// Heap data of one item's "activate" handler. `what` holds either the id of an ordinary item or a
// whole predefined item, and which of the two it is picks the callback.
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
  // The destroy notify ties the action's life to the connection: it is deleted when GTK drops the
  // handler, for instance along with the item.
  g_signal_connect_data(
      item, "activate", G_CALLBACK(on_activate), owned,
      [](gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }, GConnectFlags{});
}

// Whether the user could choose `item` now: it and every menu item that leads to it are
// enabled. Asked here because an accelerator of a hidden menu bar still fires.
bool can_activate(GtkWidget* item) {
  // Climbs from the item to the menu holding it, then to the title item that menu is attached to,
  // and so on. A parent that is no GtkMenu (the menu bar) ends the walk, as does a menu attached
  // to nothing.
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
  // FALSE reports the key as not handled, so a disabled item does not swallow it.
  if (!can_activate(item)) return FALSE;
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  return TRUE;
}

// The item's label: its child, or beside its picture in the box of an icon item.
GtkAccelLabel* accel_label_of(GtkWidget* item) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
  if (child && GTK_IS_ACCEL_LABEL(child)) return GTK_ACCEL_LABEL(child);
  if (!child || !GTK_IS_BOX(child)) return nullptr;
  // The list is a fresh copy that must be freed here; the widgets in it still belong to the box.
  GList* parts = gtk_container_get_children(GTK_CONTAINER(child));
  GtkAccelLabel* found = nullptr;
  for (GList* at = parts; at && !found; at = at->next)
    if (GTK_IS_ACCEL_LABEL(at->data)) found = GTK_ACCEL_LABEL(at->data);
  g_list_free(parts);
  return found;
}

// A picture and the text in a box, which is what GTK's deprecated image item did: the image
// scaled to fit the menu's icon size, keeping its proportions.
GtkWidget* icon_item(const std::string& text, const Image& icon) {
  GtkWidget* item = gtk_menu_item_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  const int side = menu_icon_side();
  // The smaller ratio makes both sides fit. With a side of 16, a 64x32 icon gets scale 0.25 and
  // becomes 16x8. A 1x100 icon gets 0.16, and its width would round to 0, which the lower bound of
  // 1 prevents. Both icon dimensions must be above zero, which build_entry checks.
  const double scale = std::min(double(side) / icon.width(), double(side) / icon.height());
  const int width = std::max(1, int(std::lround(icon.width() * scale)));
  const int height = std::max(1, int(std::lround(icon.height() * scale)));
  auto pixbuf = pixbuf_of(icon);
  auto shown = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(pixbuf.get(), width, height, GDK_INTERP_BILINEAR));
  GtkWidget* image = gtk_image_new_from_pixbuf(shown.get());
  GtkWidget* label = gtk_accel_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  // append_entries shows only the item itself, so the box and its contents have to be made visible
  // here.
  gtk_widget_show_all(box);
  gtk_container_add(GTK_CONTAINER(item), box);
  return item;
}

// Connected to the group, not to the item: GTK lets an item's own accelerators fire only
// while its menu bar is shown, and this bar stays hidden until Alt is pressed.
void add_accelerator(GtkWidget* item, const std::optional<Accelerator>& accelerator,
                     GtkAccelGroup* group) {
  if (!accelerator) return;
  auto keys = accelerator_keys(*accelerator);
  if (!keys) return;
  if (GtkAccelLabel* label = accel_label_of(item))
    gtk_accel_label_set_accel(label, keys->first, keys->second);
  // The label already has its shortcut text by now, so a menu built without a group still displays
  // the keys but does not react to them.
  if (!group) return;
  // The closure holds its own reference to the item, so the pointer fire_accelerator receives
  // stays valid for as long as the group keeps the closure.
  GClosure* closure = g_cclosure_new(G_CALLBACK(fire_accelerator), g_object_ref(item),
                                     [](gpointer data, GClosure*) { g_object_unref(data); });
  gtk_accel_group_connect(group, keys->first, keys->second, GTK_ACCEL_VISIBLE, closure);
}

// Declared ahead because build_entry and append_entries call each other.
void append_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                    const std::shared_ptr<const MenuCallbacks>& callbacks, GtkAccelGroup* group);

// Returns a floating widget for the shell to take over, or null for an entry that is to be left
// out. A check mark takes precedence over an icon, and an icon with an empty side falls back to a
// plain label.
GtkWidget* build_entry(const MenuEntry& entry, const std::shared_ptr<const MenuCallbacks>& callbacks,
                       GtkAccelGroup* group) {
  if (auto* item = std::get_if<MenuItem>(&entry)) {
    GtkWidget* widget = item->checked ? gtk_check_menu_item_new_with_label(item->text.c_str())
                        : item->icon && item->icon->width() > 0 && item->icon->height() > 0
                            ? icon_item(item->text, *item->icon)
                            : gtk_menu_item_new_with_label(item->text.c_str());
    // Must come before attach_action: changing the state emits "activate", which would otherwise
    // reach item_selected as if the user had chosen the item.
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
  // Counts what was really added, not submenu.entries: entries may have been left out, and a
  // submenu of separators alone adds nothing.
  GList* shown = gtk_container_get_children(GTK_CONTAINER(menu));
  const bool empty = shown == nullptr;
  g_list_free(shown);
  if (empty) {
    // Nothing to choose (an empty Help, or only items without a counterpart here): the title
    // shows greyed out and opens no empty box.
    g_object_ref_sink(menu);
    // The menu was never attached to the title, so nothing else would release it. The reference
    // sunk above is dropped after the destroy.
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    gtk_widget_set_sensitive(widget, FALSE);
    return widget;
  }
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
  return widget;
}

// Appends the entries that have a widget, holding each separator back until another entry follows.
// For example, separator, A, separator, Services, separator, B, separator becomes A, separator, B.
void append_entries(GtkMenuShell* shell, const std::vector<MenuEntry>& entries,
                    const std::shared_ptr<const MenuCallbacks>& callbacks, GtkAccelGroup* group) {
  // Items left out (the macOS-only ones) would leave separators side by side or at an end;
  // a separator is only added between two shown entries.
  bool separator_due = false;
  bool any_shown = false;
  for (const MenuEntry& entry : entries) {
    if (std::holds_alternative<Separator>(entry)) {
      // Before the first shown entry this stays false, which drops leading separators. Repeated
      // ones just set it again, and a trailing one is never redeemed.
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

int menu_icon_side() {
  // 16 remains in force if the lookup fails.
  int width = 16, height = 16;
  gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &width, &height);
  return std::max(width, height);
}

bool has_gtk_counterpart(PredefinedAction action) {
  return action != PredefinedAction::Services && action != PredefinedAction::HideOthers;
}

std::optional<std::pair<guint, GdkModifierType>> accelerator_keys(const Accelerator& accelerator) {
  if (accelerator.key == 0) return std::nullopt;
  // Going through unsigned char keeps the code within 0 to 255; a negative char would otherwise
  // turn into a huge code point.
  guint key = gdk_unicode_to_keyval(static_cast<unsigned char>(accelerator.key));
  unsigned mask = 0;
  auto has = [&](Modifier m) { return (accelerator.modifiers & static_cast<unsigned>(m)) != 0; };
  if (has(Modifier::Shift)) mask |= GDK_SHIFT_MASK;
  if (has(Modifier::Alt)) mask |= GDK_MOD1_MASK;
  if (has(Modifier::Super)) mask |= GDK_CONTROL_MASK;
  // Control alone gives the Control mask. Together with Super, which has already taken that mask,
  // it gives Super, so the two stay distinct.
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
  // The bar itself is not given the group; the shortcuts are connected to the group directly in
  // add_accelerator.
  GtkWidget* shell = gtk_menu_bar_new();
  append_entries(GTK_MENU_SHELL(shell), bar.menu.entries, callbacks, accelerators);
  return shell;
}

}  // namespace platform::gtk
