#pragma once

// Events from shell to page: targets, listener records and the scripts that reach the page.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "bridge/page_loads.h"

namespace bridge {

struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // for AnyLabel, Window, Webview, WebviewWindow

  static EventTarget any() { return {Kind::Any, {}}; }
  static EventTarget window(std::string label) { return {Kind::Window, std::move(label)}; }
  bool operator==(const EventTarget&) const = default;
};

// The error is the detail of an argument error.
base::Result<EventTarget, std::string> parse_event_target(const nlohmann::json& value);
nlohmann::json to_json(const EventTarget& target);

// Letters and digits in the Unicode sense, and "-", "/", ":", "_".
bool is_valid_event_name(std::string_view name);
inline constexpr std::string_view kInvalidEventNameText =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Whether a listener registered for `listener` hears an event sent to `emitted`. A listener
// for Any hears everything and an event for Any reaches everyone; otherwise the kinds must
// fit and the labels be equal: an event for a window also reaches listeners of that label's
// webview window, and AnyLabel stands for every kind with that label.
bool target_matches(const EventTarget& emitted, const EventTarget& listener);

// The shell's record of the page listeners. Thread-safe.
class EventRegistry {
 public:
  using Publish = std::function<void(std::uint32_t id)>;
  using Deliver =
      std::function<void(const std::string& webview_label, const std::vector<std::uint32_t>& ids)>;

  // Asked under the registry's lock; false refuses the listener. forget_webview() takes the
  // same lock, so a listener admitted for a page load that then ends is forgotten with it.
  using Admit = std::function<bool()>;

  // Records the listener and hands its id to `publish` under the same lock as deliver(), so
  // that the page always stores a listener before any delivery that names it arrives. The
  // error is the text the page gets: the page load has ended (`admit` said no), or the web
  // view holds kMaxListenersPerWebview already.
  base::Result<std::uint32_t, std::string> listen(std::string event, EventTarget target,
                                                  std::string webview_label, const Publish& publish = {},
                                                  const Admit& admit = {});
  // Calls `deliver` for each webview with listeners that hear `event` sent to `target`.
  void deliver(std::string_view event, const EventTarget& target, const Deliver& deliver) const;
  bool unlisten(std::string_view event, std::uint32_t id);
  // Per webview, the ids of its listeners that hear `event` sent to `target`.
  std::map<std::string, std::vector<std::uint32_t>> matching(std::string_view event,
                                                             const EventTarget& target) const;
  // Drops every listener of that webview.
  void forget_webview(std::string_view webview_label);
  // How many listeners the webview has.
  std::size_t count(std::string_view webview_label) const;

 private:
  struct Listener {
    std::uint32_t id;
    EventTarget target;
    std::string webview_label;
  };
  mutable std::mutex m_mutex;
  std::uint32_t m_next_id = 1;
  std::map<std::string, std::vector<Listener>, std::less<>> m_listeners;
  std::map<std::string, std::size_t, std::less<>> m_counts;  // per webview
};

// A page registers its listeners once and keeps them; one that piles up more than this
// (a listen per frame, per reload of a component) is refused rather than left to grow.
inline constexpr std::size_t kMaxListenersPerWebview = 10000;
// The error of a listen past the bound.
std::string too_many_listeners_text();

// Stores { target, handlerId } in the page registry under the event name and id.
std::string listen_script(std::string_view event, std::uint32_t id, const EventTarget& target,
                          std::uint32_t handler);
// Unregisters the listener's handler callback in the page.
std::string unlisten_script(std::string_view event, std::uint32_t id);
// Calls the page's delivery function with { event, payload } and the listener ids.
std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint32_t>& ids);

}  // namespace bridge
