#pragma once

// Stand-ins for the desktop's session services, on the test's own session bus and a
// connection of their own, so the program under test reaches them as it reaches the real
// ones: a notification service that records what it is asked and can send the signals a
// desktop sends. Main thread; they answer while the test's loop runs.

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tests::gtk {

class FakeNotificationService {
 public:
  struct Notify {
    std::string app_name;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::string desktop_entry;
    std::uint32_t id = 0;
  };

  FakeNotificationService();
  ~FakeNotificationService();
  // Whether the name is owned yet (run the loop until it is).
  bool ready() const { return m_owned; }

  const std::vector<Notify>& notified() const { return m_notified; }
  const std::vector<std::uint32_t>& closed() const { return m_closed; }
  // As the desktop does when the user clicks the notification.
  void invoke(std::uint32_t id, const std::string& action);
  // As the desktop does when the user dismisses it.
  void dismiss(std::uint32_t id);

 private:
  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                          gpointer data);
  void emit(const char* signal, GVariant* parameters);

  GDBusConnection* m_bus = nullptr;
  guint m_object = 0;
  guint m_name = 0;
  bool m_owned = false;
  std::uint32_t m_next_id = 1;
  std::vector<Notify> m_notified;
  std::vector<std::uint32_t> m_closed;
};

// The desktop portal's settings: the appearance's colour scheme, read with ReadOne (or, as
// portals before version 2, with Read only), and changed with the signal a desktop sends.
class FakeSettingsPortal {
 public:
  FakeSettingsPortal(std::uint32_t color_scheme, bool read_one);
  ~FakeSettingsPortal();
  bool ready() const { return m_owned; }
  int reads() const { return m_reads; }
  void set(std::uint32_t color_scheme);

 private:
  static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                          gpointer data);

  GDBusConnection* m_bus = nullptr;
  guint m_object = 0;
  guint m_name = 0;
  bool m_owned = false;
  bool m_read_one;
  int m_reads = 0;
  std::uint32_t m_value;
};

}  // namespace tests::gtk
