/*
 * Finds icon-theme folders from the running executable's location and adds them to GTK's search
 * path. The lookup and the registration use the same list, so they agree on folders and order.
 */
#include "platform/gtk/icon_themes.h"

#include <gtk/gtk.h>

#include "platform/gtk/glib_ptr.h"

namespace platform::gtk {
namespace {

std::string program_folder() {
  GUniquePtr<gchar> program(g_file_read_link("/proc/self/exe", nullptr));
  // An unreadable link gives an empty folder, which the caller turns into an empty list.
  if (!program) return {};
  GUniquePtr<gchar> folder(g_path_get_dirname(program.get()));
  return folder.get();
}

}  // namespace

std::vector<std::string> program_icon_themes() {
  const std::string folder = program_folder();
  if (folder.empty()) return {};
  GUniquePtr<gchar> parent(g_path_get_dirname(folder.c_str()));
  std::vector<std::string> found;
  // For a program in /opt/app/bin this tries /opt/app/bin/icons, then /opt/app/share/icons.
  for (const std::string& theme : {folder + "/icons", std::string(parent.get()) + "/share/icons"})
    if (g_file_test(theme.c_str(), G_FILE_TEST_IS_DIR)) found.push_back(theme);
  return found;
}

std::string program_icon_theme_holding(const std::string& relative) {
  // Refuses ".." anywhere, even within a name, so the joined path cannot climb out of the theme
  // folder.
  if (relative.empty() || relative.find("..") != std::string::npos) return {};
  for (const std::string& theme : program_icon_themes())
    if (g_file_test((theme + "/" + relative).c_str(), G_FILE_TEST_IS_REGULAR)) return theme;
  return {};
}

void use_program_icon_themes() {
  static bool added = false;
  if (added) return;
  added = true;
  // The installed tree is on the theme's search path already when its prefix is the
  // system's; appending it again changes nothing.
  for (const std::string& theme : program_icon_themes())
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), theme.c_str());
}

}  // namespace platform::gtk
