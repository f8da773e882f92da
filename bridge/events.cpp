/*
 * Records which page listeners want which event and works out which of them an emission reaches.
 * Event targets are read from and written to JSON through one table of kinds, and target_matches
 * compares an emitted target with a listener's. The registry groups matching listener ids by
 * webview, and the script builders turn names, ids and payloads into text for the page. One mutex
 * covers the listeners and the per-webview counts. Callbacks given to listen and deliver run while
 * it is held, so they must not wait for another thread that needs the registry.
 */
#include "bridge/events.h"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/js_string.h"
#include "bridge/names.h"
#include "bridge/page_scripts.h"
#include "bridge/reply.h"

namespace bridge {

namespace {

struct KindName {
  EventTarget::Kind kind;
  std::string_view name;
  // Decides both whether parsing demands a "label" field and whether to_json writes one.
  bool has_label;
};

// Names are matched exactly, case included. A new kind needs a row here and a mention in the
// "unknown variant" text of parse_event_target, which lists the names by hand.
constexpr std::array<KindName, 6> kKinds{{
    {EventTarget::Kind::Any, "Any", false},
    {EventTarget::Kind::AnyLabel, "AnyLabel", true},
    {EventTarget::Kind::App, "App", false},
    {EventTarget::Kind::Window, "Window", true},
    {EventTarget::Kind::Webview, "Webview", true},
    {EventTarget::Kind::WebviewWindow, "WebviewWindow", true},
}};

// The search result is dereferenced without a test, so every kind in use must have a row in the
// table.
const KindName& kind_name(EventTarget::Kind kind) {
  return *std::find_if(kKinds.begin(), kKinds.end(), [&](const auto& k) { return k.kind == kind; });
}

// Accepts letters and numbers of any script, not just ASCII: "é" passes as alphabetic and "½" as
// an other number.
bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Compares kinds only; target_matches has already dealt with Any and App and found the labels
// equal. A window and a webview do not hear each other, but a WebviewWindow hears both and is
// heard by both.
bool hears(EventTarget::Kind emitted, EventTarget::Kind listener) {
  using K = EventTarget::Kind;
  if (listener == K::AnyLabel) return emitted != K::App;
  switch (emitted) {
    case K::Window: return listener == K::Window || listener == K::WebviewWindow;
    case K::Webview: return listener == K::Webview || listener == K::WebviewWindow;
    case K::WebviewWindow:
      return listener == K::WebviewWindow || listener == K::Window || listener == K::Webview;
    default: return false;
  }
}

}  // namespace

base::Result<EventTarget, std::string> parse_event_target(const nlohmann::json& value) {
  if (!value.is_object())
    return base::Unexpected{std::string("invalid type: expected an event target object")};
  auto kind = value.find("kind");
  if (kind == value.end()) return base::Unexpected{std::string("missing field `kind`")};
  if (!kind->is_string())
    return base::Unexpected{std::string("invalid type for field `kind`: expected a string")};
  const auto& text = kind->get_ref<const std::string&>();
  auto found = std::find_if(kKinds.begin(), kKinds.end(), [&](const auto& k) { return k.name == text; });
  if (found == kKinds.end())
    return base::Unexpected{"unknown variant `" + text +
                            "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
                            "`WebviewWindow`"};
  EventTarget target{found->kind, {}};
  // A label given with a kind that takes none is ignored: {"kind":"App","label":"x"} yields App
  // with an empty label.
  if (found->has_label) {
    auto label = value.find("label");
    if (label == value.end()) return base::Unexpected{std::string("missing field `label`")};
    if (!label->is_string())
      return base::Unexpected{std::string("invalid type for field `label`: expected a string")};
    target.label = label->get<std::string>();
  }
  return target;
}

nlohmann::json to_json(const EventTarget& target) {
  const auto& kind = kind_name(target.kind);
  nlohmann::json json{{"kind", kind.name}};
  if (kind.has_label) json["label"] = target.label;
  return json;
}

bool is_valid_event_name(std::string_view name) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
  const auto length = static_cast<std::int32_t>(name.size());
  // U8_NEXT counts positions in 32-bit signed integers, so a longer name is refused before the
  // narrowed length is used.
  if (name.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // Moves i past one whole code point and sets c negative on malformed UTF-8, so a name with
    // broken bytes is invalid. "app:ready" passes, while "a b" stops at the space; an empty name
    // never enters the loop and passes.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (!is_alphanumeric(c)) return false;
  }
  return true;
}

bool target_matches(const EventTarget& emitted, const EventTarget& listener) {
  using K = EventTarget::Kind;
  if (emitted.kind == K::Any || listener.kind == K::Any) return true;
  // App matches only App once Any is ruled out. Past this line both kinds carry a label, which
  // makes the comparison below meaningful.
  if (emitted.kind == K::App || listener.kind == K::App) return emitted.kind == listener.kind;
  if (emitted.label != listener.label) return false;
  // An emitted AnyLabel reaches every labelled kind with that label. Otherwise an emission to
  // Window "main" reaches a WebviewWindow listener on "main" but not a Webview one.
  return emitted.kind == listener.kind || emitted.kind == K::AnyLabel ||
         hears(emitted.kind, listener.kind);
}

std::string too_many_listeners_text() {
  return "a page may hold at most " + std::to_string(kMaxListenersPerWebview) +
         " event listeners: unlisten the ones it no longer needs";
}

base::Result<std::uint32_t, std::string> EventRegistry::listen(std::string event, EventTarget target,
                                                               std::string webview_label,
                                                               const Publish& publish,
                                                               const Admit& admit) {
  std::lock_guard lock(m_mutex);
  // Asked under the lock and before anything changes, so a refusal leaves no count or listener
  // behind.
  if (admit && !admit()) return base::Unexpected{std::string(kPageGoneText)};
  auto count = m_counts.find(webview_label);
  if (count == m_counts.end()) count = m_counts.emplace(webview_label, 0).first;
  if (count->second >= kMaxListenersPerWebview) return base::Unexpected{too_many_listeners_text()};
  ++count->second;
  std::uint32_t id = m_next_id++;
  // When the counter wraps round to 0 it moves on to 1, so 0 is skipped as an id.
  if (m_next_id == 0) m_next_id = 1;
  m_listeners[std::move(event)].push_back({id, std::move(target), std::move(webview_label)});
  // Still under the lock: a deliver on another thread cannot pick the new id until publish has
  // returned.
  if (publish) publish(id);
  return id;
}

// Calls back once per webview with all its matching ids, in the order they were registered.
// Holding the lock throughout means no listener can be removed between being picked and being
// handed over.
void EventRegistry::deliver(std::string_view event, const EventTarget& target,
                            const Deliver& deliver) const {
  std::lock_guard lock(m_mutex);
  auto it = m_listeners.find(event);
  if (it == m_listeners.end()) return;
  std::map<std::string, std::vector<std::uint32_t>> by_webview;
  for (const auto& listener : it->second)
    if (target_matches(target, listener.target))
      by_webview[listener.webview_label].push_back(listener.id);
  for (const auto& [webview, ids] : by_webview) deliver(webview, ids);
}

bool EventRegistry::unlisten(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(m_mutex);
  auto it = m_listeners.find(event);
  if (it == m_listeners.end()) return false;
  auto& list = it->second;
  auto found = std::find_if(list.begin(), list.end(), [&](const Listener& l) { return l.id == id; });
  if (found == list.end()) return false;
  // The count is lowered before the erase because the label is read from the listener about to go.
  // An entry that reaches 0 is removed, so closed pages leave nothing behind.
  if (auto count = m_counts.find(found->webview_label); count != m_counts.end() && --count->second == 0)
    m_counts.erase(count);
  list.erase(found);
  // Event names come from callers, so empty lists are dropped to keep the map from growing with
  // names nobody listens to.
  if (list.empty()) m_listeners.erase(it);
  return true;
}

// Picks listeners as deliver does but returns a copy, which may be out of date as soon as the lock
// is released.
std::map<std::string, std::vector<std::uint32_t>> EventRegistry::matching(
    std::string_view event, const EventTarget& target) const {
  std::lock_guard lock(m_mutex);
  std::map<std::string, std::vector<std::uint32_t>> result;
  auto it = m_listeners.find(event);
  if (it == m_listeners.end()) return result;
  for (const auto& listener : it->second)
    if (target_matches(target, listener.target)) result[listener.webview_label].push_back(listener.id);
  return result;
}

// Goes through every event, since listeners are filed by event and not by webview, and removes the
// webview's count under the same lock so that the two stay in step.
void EventRegistry::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(m_mutex);
  for (auto it = m_listeners.begin(); it != m_listeners.end();) {
    std::erase_if(it->second, [&](const Listener& l) { return l.webview_label == webview_label; });
    it = it->second.empty() ? m_listeners.erase(it) : std::next(it);
  }
  if (auto count = m_counts.find(webview_label); count != m_counts.end()) m_counts.erase(count);
}

std::size_t EventRegistry::count(std::string_view webview_label) const {
  std::lock_guard lock(m_mutex);
  auto found = m_counts.find(webview_label);
  return found == m_counts.end() ? 0 : found->second;
}

// The name is written as a string literal and the target as a JSON object, so quotes inside either
// cannot end the argument early.
std::string listen_script(std::string_view event, std::uint32_t id, const EventTarget& target,
                          std::uint32_t handler) {
  return page::page_function(page::PageFunction::Listen) + "(" + base::js_string_literal(event) + ", " +
         std::to_string(id) + ", " + to_json_text(to_json(target)) + ", " + std::to_string(handler) +
         ");";
}

std::string unlisten_script(std::string_view event, std::uint32_t id) {
  return "window." + std::string(names::kEventPluginObject) + ".unregisterListener(" +
         base::js_string_literal(event) + ", " + std::to_string(id) + ");";
}

std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint32_t>& ids) {
  static const std::string opening = "window." + std::string(names::kBridgeObject) + "." +
                                     std::string(names::kEventEntry) + "([{\"event\":";
  const std::string name = to_json_text(std::string(event));
  const std::string listeners = to_json_text(ids);
  std::string script;
  // The extra 16 covers the 15 characters of fixed text added below. The string still grows by
  // itself if the payload becomes longer when written as script.
  script.reserve(opening.size() + name.size() + payload_json.size() + listeners.size() + 16);
  script += opening;
  script += name;
  script += ",\"payload\":";
  // The payload must already be JSON text; it is added as a value, not quoted as a string. For ids
  // 4 and 9 the page gets one array: the event object, then the list of both ids.
  base::append_json_as_js(script, payload_json);
  script += "},";
  script += listeners;
  script += "])";
  return script;
}

}  // namespace bridge
