// Which toolkit messages the program's log writer leaves out: only GDK's complaint about a
// missing seat, not its look-alikes.

#include <gtest/gtest.h>

#include "platform/gtk/toolkit_log.h"

namespace {

// The text has to match in full: one case below appends a word to it and expects the message to be
// kept.
constexpr const char* kSeatless = "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed";

// Domain and message may be null, as GLib passes a null domain for messages logged without one.
// The check must cope with both.
struct MessageCase {
  const char* name;
  const char* domain;
  GLogLevelFlags level;
  const char* message;
  bool dropped;
};

// Each row that is kept differs from the first in one thing only: the domain, the level or the
// text. The fatal row adds a flag bit to the level and is still dropped, so the level has to be
// tested as a bit and not compared for equality.
const MessageCase kCases[] = {
    {"gdk_seatless_keyboard", "Gdk", G_LOG_LEVEL_CRITICAL, kSeatless, true},
    {"gdk_seatless_keyboard_fatal", "Gdk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL),
     kSeatless, true},
    {"another_domain", "Gtk", G_LOG_LEVEL_CRITICAL, kSeatless, false},
    {"no_domain", nullptr, G_LOG_LEVEL_CRITICAL, kSeatless, false},
    {"a_warning", "Gdk", G_LOG_LEVEL_WARNING, kSeatless, false},
    {"the_pointer", "Gdk", G_LOG_LEVEL_CRITICAL,
     "gdk_seat_get_pointer: assertion 'GDK_IS_SEAT (seat)' failed", false},
    {"another_assertion", "Gdk", G_LOG_LEVEL_CRITICAL,
     "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed twice", false},
    {"no_message", "Gdk", G_LOG_LEVEL_CRITICAL, nullptr, false},
};

class ToolkitLog : public testing::TestWithParam<MessageCase> {};

TEST_P(ToolkitLog, LeavesOutOnlyTheSeatlessKeymapFault) {
  const MessageCase& c = GetParam();
  EXPECT_EQ(platform::gtk::is_seatless_keymap_fault(c.domain, c.level, c.message), c.dropped);
}

INSTANTIATE_TEST_SUITE_P(Messages, ToolkitLog, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
