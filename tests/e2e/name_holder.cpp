// Takes the program's application id on the session bus before the program does, as another
// local process could, and never lets go (the test kills it):
//   name_holder silent IDENTIFIER   exports the application's interface at its path, but never
//                                   runs its main loop: every call to it waits for ever
//   name_holder refuses IDENTIFIER  exports nothing: every call to it fails at once
// Prints "holding" on standard output once the name is its own.

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "silent") != 0 && std::strcmp(argv[1], "refuses") != 0)) {
    std::fprintf(stderr, "usage: name_holder silent|refuses IDENTIFIER\n");
    return 2;
  }
  const std::string identifier = argv[2];
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  if (std::strcmp(argv[1], "silent") == 0) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.gtk.Application'>"
        "<method name='Activate'><arg type='a{sv}' name='platform-data' direction='in'/></method>"
        "<property type='b' name='Busy' access='read'/></interface>"
        "<interface name='org.gtk.Actions'>"
        "<method name='DescribeAll'><arg type='a{s(bgav)}' name='descriptions' direction='out'/></method>"
        "</interface></node>",
        nullptr);
    std::string path = "/" + identifier;
    for (char& c : path) c = c == '.' ? '/' : c == '-' ? '_' : c;
    // Handlers that would answer, were the main loop ever to run them; with none the bus
    // would answer "no such object" at once.
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation,
           gpointer) { g_dbus_method_invocation_return_value(invocation, nullptr); },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
           gpointer) -> GVariant* { return g_variant_new_boolean(FALSE); },
        nullptr,
        {}};
    for (int i = 0; node->interfaces[i]; ++i)
      if (!g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[i], &vtable, nullptr,
                                             nullptr, &error)) {
        std::fprintf(stderr, "cannot export the object: %s\n", error->message);
        return 1;
      }
  }
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "RequestName",
                                  g_variant_new("(su)", identifier.c_str(), 4u /* DO_NOT_QUEUE */),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "cannot request the name: %s\n", error->message);
    return 1;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  if (result != 1 /* PRIMARY_OWNER */) {
    std::fprintf(stderr, "the name is taken already\n");
    return 1;
  }
  std::printf("holding\n");
  std::fflush(stdout);
  // The main loop never runs: calls to the exported object stay unanswered.
  for (;;) pause();
}
