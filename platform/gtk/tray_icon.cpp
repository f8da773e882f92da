#include "platform/gtk/tray_icon.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/icon_themes.h"
#include "platform/gtk/main_loop.h"
#include "platform/gtk/pixbuf.h"
#include "platform/gtk/status_notifier.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
#include <libayatana-appindicator/app-indicator.h>
G_GNUC_END_IGNORE_DEPRECATIONS

namespace platform::gtk {
namespace {

// The indicator protocol carries an icon name or a file, never pixels, so the image has to
// become a file. It lives in a folder of its own, readable by this user only, and goes at
// clean-up.
std::string file_stem(const std::string& id) {
  std::string stem;
  for (char c : id) stem += (g_ascii_isalnum(c) || c == '.' || c == '-' || c == '_') ? c : '_';
  return stem;
}

Result<std::string> make_private_folder(const std::string& parent, const std::string& id) {
  std::string folder_template = parent + G_DIR_SEPARATOR_S + file_stem(id) + "-XXXXXX";
  gchar* folder = g_mkdtemp_full(folder_template.data(), 0700);
  if (!folder) return fail("cannot create a private folder for the tray icon in " + parent);
  return std::string(folder);  // g_mkdtemp_full fills the template in place
}

// Created afresh (never an existing file, never through a symbolic link), 0600.
Result<void> write_png(const std::string& path, GdkPixbuf* pixbuf) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  gboolean encoded = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
  GUniquePtr<GError> failed(error);
  GUniquePtr<gchar> bytes(buffer);
  if (!encoded) return fail(std::string("cannot encode the tray icon: ") + failed->message);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot create the tray icon file " + path + ": " + g_strerror(errno));
  gsize written = 0;
  while (written < size) {
    const ssize_t n = write(fd, bytes.get() + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string reason = g_strerror(errno);
      close(fd);
      g_remove(path.c_str());
      return fail("cannot write the tray icon file " + path + ": " + reason);
    }
    written += gsize(n);
  }
  if (close(fd) != 0) {
    g_remove(path.c_str());
    return fail("cannot write the tray icon file " + path);
  }
  return {};
}

Result<void> write_png(const std::string& path, const Image& image) {
  return write_png(path, pixbuf_of(image).get());
}

// No larger than a status area shows it: a page's picture can be thousands of pixels wide.
// Read in place (the pixels are shared and never change): a copy of a picture that large
// for each tray being written would cost more than the picture itself.
GObjectPtr<GdkPixbuf> panel_sized(const Image& image) {
  auto* held = new Image(image);
  auto pixels = GRefPtr<GBytes>::adopt(g_bytes_new_with_free_func(
      held->rgba().data(), held->rgba().size(), [](gpointer data) { delete static_cast<Image*>(data); },
      held));
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(pixels.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                static_cast<int>(image.width()), static_cast<int>(image.height()),
                                static_cast<int>(image.width() * 4)));
  const std::uint32_t side = std::max(image.width(), image.height());
  if (side <= kMaxTrayIconSide) return pixbuf;
  const double scale = double(kMaxTrayIconSide) / side;
  const int width = std::max(1, int(std::lround(image.width() * scale)));
  const int height = std::max(1, int(std::lround(image.height() * scale)));
  return GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_scale_simple(pixbuf.get(), width, height, GDK_INTERP_BILINEAR));
}

Result<std::pair<std::string, std::string>> write_icon(const std::string& id, const Image& image) {
  auto dir = QUORVANE_TRY(make_private_folder(g_get_user_runtime_dir(), id));
  std::string path = dir + G_DIR_SEPARATOR_S + "tray-icon.png";
  if (auto written = write_png(path, image); !written.has_value()) {
    g_rmdir(dir.c_str());
    return base::Unexpected{written.error()};
  }
  return std::pair{dir, path};
}

// Hosts call into the menu after one of its items has run (often the item that released the
// icon): releasing the menu at once would leave that call without a reply. The objects go
// once the loop has nothing more urgent to do (or with the task, if the loop never gets to it).
void release_later(GObjectPtr<GObject> indicator, GObjectPtr<GtkWidget> menu) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  app_indicator_set_status(APP_INDICATOR(indicator.get()), APP_INDICATOR_STATUS_PASSIVE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  post_to_loop(
      g_main_context_default(),
      [indicator = std::move(indicator), menu = std::move(menu)] {
        if (menu.get()) gtk_widget_destroy(menu.get());
        auto bus =
            GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (bus.get()) g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
      },
      G_PRIORITY_LOW);
}

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(const std::string& id, const TrayIconSpec& tray,
                                                   std::shared_ptr<const MenuCallbacks> callbacks) {
  if (tray.icon.width() == 0 || tray.icon.height() == 0) return fail("the tray icon image is empty");
  auto written = write_icon(id, tray.icon);
  if (!written.has_value()) return base::Unexpected{written.error()};

  std::unique_ptr<TrayIcon> icon(new TrayIcon());
  icon->m_icon_dir = written->first;
  icon->m_icon_path = written->second;

  check_for_tray_host();
  // A template image is the desktop's to colour: its symbolic icon when the theme has it.
  std::string icon_name = "tray-icon";
  std::string theme = icon->m_icon_dir;
  if (tray.icon_is_template && !tray.symbolic_icon_name.empty()) {
    const std::string file = "hicolor/symbolic/apps/" + tray.symbolic_icon_name + ".svg";
    if (std::string found = program_icon_theme_holding(file); !found.empty()) {
      icon_name = tray.symbolic_icon_name;
      theme = found;
    }
  }
  icon->m_indicator = GObjectPtr<GObject>::adopt(new_indicator(id, icon_name, theme));
  if (!icon->m_indicator.get()) return fail("cannot create the tray indicator");
  AppIndicator* indicator = APP_INDICATOR(icon->m_indicator.get());
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // Indicator hosts show the title where other trays show a tooltip.
  app_indicator_set_title(indicator, tray.tooltip.c_str());
  app_indicator_set_icon_full(indicator, icon_name.c_str(), tray.tooltip.c_str());
  icon->m_menu = GObjectPtr<GtkWidget>::adopt(build_menu(tray.menu, std::move(callbacks), nullptr));
  app_indicator_set_menu(indicator, GTK_MENU(icon->m_menu.get()));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return icon;
}

TrayIcon::~TrayIcon() {
  if (!m_icon_path.empty()) g_remove(m_icon_path.c_str());
  if (!m_icon_dir.empty()) g_rmdir(m_icon_dir.c_str());
  if (m_indicator.get() != nullptr) release_later(std::move(m_indicator), std::move(m_menu));
}

Result<std::shared_ptr<PageTrayIcon>> PageTrayIcon::create(
    const std::string& bus_id, PageTraySpec settings, std::shared_ptr<const MenuCallbacks> callbacks,
    std::string default_folder) {
  std::shared_ptr<PageTrayIcon> tray(new PageTrayIcon());
  tray->m_bus_id = bus_id;
  tray->m_default_folder = std::move(default_folder);
  // There from the start, so that the page can name it for the tray's files.
  g_mkdir_with_parents(tray->m_default_folder.c_str(), 0700);
  tray->m_callbacks = std::move(callbacks);
  check_for_tray_host();
  // The picture comes once the first update has written its file; until then the item names
  // no icon.
  tray->m_indicator = GObjectPtr<GObject>::adopt(new_indicator(bus_id, "", ""));
  if (!tray->m_indicator.get()) return fail("cannot create the tray indicator");
  QUORVANE_TRY(tray->update(std::move(settings)));
  return tray;
}

PageTrayIcon::~PageTrayIcon() {
  // A picture being written is at most a scaling and a small file away: waiting for it is
  // what lets its file go with the tray, whatever the loop does next.
  if (m_writer.joinable()) m_writer.join();
  if (m_writing && !m_writing->path.empty()) {
    g_remove(m_writing->path.c_str());
    g_rmdir(m_writing->dir.c_str());
  }
  remove_icon_file();
  if (m_indicator.get() != nullptr) release_later(std::move(m_indicator), std::move(m_menu));
}

void PageTrayIcon::remove_icon_file() {
  if (!m_icon_path.empty()) g_remove(m_icon_path.c_str());
  if (!m_icon_dir.empty()) g_rmdir(m_icon_dir.c_str());
  m_icon_path.clear();
  m_icon_dir.clear();
}

// Every change of picture is a file of a new name: hosts cache icons by name. The file is
// made off the main loop (scaling a large picture takes long); the tray shows it once it is
// there, and keeps its earlier picture if it cannot be written.
Result<void> PageTrayIcon::show_icon(const PageTraySpec& settings) {
  AppIndicator* indicator = APP_INDICATOR(m_indicator.get());
  if (!settings.icon) {
    ++m_wanted_serial;
    m_next.reset();
    remove_icon_file();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    app_indicator_set_icon_full(indicator, "", settings.tooltip.value_or("").c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    return {};
  }
  if (settings.icon->width() == 0 || settings.icon->height() == 0)
    return fail("the tray icon image is empty");
  // Other settings change with the same picture: it is written once.
  const bool written_or_writing = !m_icon_path.empty() || m_writing;
  if (written_or_writing && m_settings.icon && *m_settings.icon == *settings.icon &&
      m_settings.icon_folder == settings.icon_folder)
    return {};
  auto file = std::make_shared<IconFile>(
      IconFile{*settings.icon, settings.icon_folder ? settings.icon_folder->string() : m_default_folder,
               "tray-icon-" + std::to_string(++m_icon_serial), ++m_wanted_serial});
  if (m_writing) {
    m_next = std::move(file);  // after the one being written, unless another comes first
    return {};
  }
  start_writing(std::move(file));
  return {};
}

void PageTrayIcon::start_writing(std::shared_ptr<IconFile> file) {
  m_writing = file;
  std::weak_ptr<PageTrayIcon> weak = weak_from_this();
  m_writer = std::thread([file, weak = std::move(weak), stem = file_stem(m_bus_id)] {
    // The program's runtime folder may not be there yet; a folder the page named is.
    g_mkdir_with_parents(file->parent.c_str(), 0700);
    auto dir = make_private_folder(file->parent, stem);
    if (dir.has_value()) {
      const std::string path = dir.value() + G_DIR_SEPARATOR_S + file->name + ".png";
      if (write_png(path, panel_sized(file->image).get()).has_value()) {
        file->dir = dir.value();
        file->path = path;
      } else {
        g_rmdir(dir.value().c_str());
      }
    }
    post_to_loop(g_main_context_default(), [weak] {
      if (auto tray = weak.lock()) tray->written();
    });
  });
}

void PageTrayIcon::written() {
  if (!m_writing) return;
  m_writer.join();
  std::shared_ptr<IconFile> file = std::move(m_writing);
  if (!file->path.empty()) {
    if (file->serial == m_wanted_serial) {
      remove_icon_file();
      m_icon_dir = file->dir;
      m_icon_path = file->path;
      AppIndicator* indicator = APP_INDICATOR(m_indicator.get());
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      app_indicator_set_icon_theme_path(indicator, m_icon_dir.c_str());
      app_indicator_set_icon_full(indicator, file->name.c_str(),
                                  m_settings.tooltip.value_or("").c_str());
      G_GNUC_END_IGNORE_DEPRECATIONS
    } else {  // a later picture, or none, was asked for meanwhile
      g_remove(file->path.c_str());
      g_rmdir(file->dir.c_str());
    }
  }
  if (m_next) start_writing(std::exchange(m_next, nullptr));
}

Result<void> PageTrayIcon::update(PageTraySpec settings) {
  // The picture first: it is the one step that can fail, and then nothing has changed.
  QUORVANE_TRY(show_icon(settings));
  AppIndicator* indicator = APP_INDICATOR(m_indicator.get());
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // Indicator hosts show the title where other trays show a tooltip, and the label beside
  // the icon where other trays show a title.
  app_indicator_set_title(indicator, settings.tooltip.value_or("").c_str());
  app_indicator_set_label(indicator, settings.title.value_or("").c_str(), "");
  // An indicator without a menu is not shown by every host: an empty one stands in.
  auto menu =
      GObjectPtr<GtkWidget>::adopt(build_menu(settings.menu.value_or(Menu{}), m_callbacks, nullptr));
  app_indicator_set_menu(indicator, GTK_MENU(menu.get()));
  if (m_menu.get()) {
    // The host may still be reading the old menu: it goes later, like the indicator.
    post_to_loop(
        g_main_context_default(), [old = std::move(m_menu)] { gtk_widget_destroy(old.get()); },
        G_PRIORITY_LOW);
  }
  m_menu = std::move(menu);
  app_indicator_set_status(indicator, settings.visible ? APP_INDICATOR_STATUS_ACTIVE
                                                       : APP_INDICATOR_STATUS_PASSIVE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  m_settings = std::move(settings);
  return {};
}

}  // namespace platform::gtk
