/*
 * Puts a filter in front of GLib's default log writer: one known Gdk critical is reported as
 * handled and so dropped, while everything else passes through unchanged.
 */
#include "platform/gtk/toolkit_log.h"

#include <cstring>
#include <mutex>

namespace platform::gtk {
namespace {

const char* field(const GLogField* fields, gsize count, const char* key) {
  // A negative length marks a null-terminated string in GLib; a field with an explicit size is
  // skipped, since it need not end in a null.
  for (gsize i = 0; i < count; ++i)
    if (std::strcmp(fields[i].key, key) == 0 && fields[i].length < 0)
      return static_cast<const char*>(fields[i].value);
  return nullptr;
}

GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  if (is_seatless_keymap_fault(field(fields, count, "GLIB_DOMAIN"), level,
                               field(fields, count, "MESSAGE")))
    return G_LOG_WRITER_HANDLED;
  return g_log_writer_default(level, fields, count, data);
}

}  // namespace

bool is_seatless_keymap_fault(const char* domain, GLogLevelFlags level, const char* message) {
  // The assertion fails only for a missing seat; the program itself never asks for a keyboard.
  return domain != nullptr && message != nullptr && std::strcmp(domain, "Gdk") == 0 &&
         (level & G_LOG_LEVEL_CRITICAL) != 0 &&
         std::strcmp(message, "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed") == 0;
}

void install_toolkit_log_writer() {
  static std::once_flag installed;
  // GLib allows the writer function to be set only once per process, so a second call must not
  // reach it.
  std::call_once(installed, [] { g_log_set_writer_func(write, nullptr, nullptr); });
}

}  // namespace platform::gtk
