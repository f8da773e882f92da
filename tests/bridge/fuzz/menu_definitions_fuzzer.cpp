// Untrusted menu definitions: each line of the input is one call of the menu module, its
// command and then the arguments text exactly as a page would send it, through the bridge of
// a headless application. "$0" to "$9" in a text stand for the resource ids the earlier
// lines made, so that inputs can build trees (shared submenus, chains, cycles). Whatever the
// calls, every menu that can be shown stays within the bounds a page is held to.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "bridge/modules/menu_module.h"
#include "config/app_menu.h"
#include "tests/base/fuzz/fuzz_check.h"
#include "tests/bridge/native/harness.h"

namespace {

using bridge::testing::Harness;
using nlohmann::json;

constexpr std::size_t kMaxCalls = 48;

std::string with_rids(std::string text, const std::vector<std::uint32_t>& made) {
  for (std::size_t at = 0; (at = text.find('$', at)) != std::string::npos;) {
    const bool digit = at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9';
    if (!digit) {
      ++at;
      continue;
    }
    const std::size_t index = std::size_t(text[at + 1] - '0');
    const std::string rid = index < made.size() ? std::to_string(made[index]) : "0";
    text.replace(at, 2, rid);
    at += rid.size();
  }
  return text;
}

// The levels and entries of a menu as the platform got it, walked without recursion.
void check_shown(const platform::Menu& menu) {
  struct Level {
    const std::vector<platform::MenuEntry>* entries;
    std::size_t depth;
  };
  std::size_t entries = 0, depth = 0;
  for (std::vector<Level> left{{&menu.entries, 1}}; !left.empty();) {
    const Level level = left.back();
    left.pop_back();
    depth = std::max(depth, level.depth);
    entries += level.entries->size();
    for (const platform::MenuEntry& entry : *level.entries)
      if (const auto* submenu = std::get_if<platform::Submenu>(&entry))
        left.push_back({&submenu->entries, level.depth + 1});
  }
  base::fuzz::check(depth <= bridge::modules::kMaxMenuDepth, "a shown menu nests within the bound",
                    std::to_string(depth));
  base::fuzz::check(entries <= bridge::modules::kMaxMenuEntries,
                    "a shown menu has entries within the bound", std::to_string(entries));
}

}  // namespace

// One headless application for the whole run, on a thread of its own that is its main
// thread: each input is handed to it, and what it made is closed after it (which gives its
// menu budget back).
class Application {
 public:
  using Calls = std::vector<std::pair<std::string, std::string>>;

  Application() {
    m_harness.bridge->add_module(std::make_shared<bridge::modules::MenuModule>(
        config::AppMenuSource{"Quorvane", "1.0.0", "Quorvane", {}, {}},
        m_harness.bridge->menu_followers()));
    m_thread =
        std::thread([this] { m_harness.run([this](platform::headless::Controller& c) { serve(c); }); });
  }

  void run(Calls calls) {
    std::unique_lock lock(m_lock);
    m_calls = std::move(calls);
    m_ready.notify_all();
    m_ready.wait(lock, [this] { return !m_calls; });
  }

 private:
  void serve(platform::headless::Controller& c) {
    for (;;) {
      std::unique_lock lock(m_lock);
      m_ready.wait(lock, [this] { return m_calls.has_value(); });
      one_input(c, *m_calls);
      // A page load now and then lets go of what the closes missed (the standard bar's
      // submenus, rids the input named itself); each load's page scripts stay in the
      // headless engine's record, so not after every input.
      if (++m_inputs % 256 == 0) {
        base::fuzz::check(c.navigate_page("main", bridge::testing::kPageUrl).has_value(),
                          "the page loads again");
        c.drain();
      }
      m_calls.reset();
      m_ready.notify_all();
    }
  }

  json call(platform::headless::Controller& c, const std::string& command, const std::string& text) {
    // Any command name reaches the router; only the menu module's are worth the input.
    auto answer = c.fetch("ipc", m_harness.request("plugin:menu|" + command, text));
    base::fuzz::check(answer.has_value(), "every call is answered");
    return json::parse(bridge::testing::body_text(answer.value()), nullptr, false);
  }

  void one_input(platform::headless::Controller& c, const Calls& calls) {
    std::vector<std::uint32_t> made;
    std::vector<std::pair<std::uint32_t, std::string>> containers;
    for (const auto& [command, text] : calls) {
      const json value = call(c, command, with_rids(text, made));
      if (!value.is_object() || !value.contains("rid") || !value["rid"].is_number_unsigned()) continue;
      made.push_back(value["rid"].get<std::uint32_t>());
      const std::string kind = value.value("kind", "");
      if (kind == "Menu" || kind == "Submenu") containers.emplace_back(made.back(), kind);
    }
    // Each menu the input built, installed as the menu bar (a submenu inside a menu of its
    // own, when that is within the bounds), as the platform gets it.
    for (auto [rid, kind] : containers) {
      if (kind == "Submenu") {
        const json bar = call(c, "new", json{{"kind", "Menu"}, {"options", {{"items", {rid}}}}}.dump());
        if (!bar.is_object() || !bar.contains("rid")) continue;
        rid = bar["rid"].get<std::uint32_t>();
      }
      if (!call(c, "set_as_app_menu", json{{"rid", rid}}.dump()).is_null()) continue;
      base::fuzz::check(c.menu_bar().has_value(), "an installed menu is the bar");
      check_shown(c.menu_bar()->menu);
      made.push_back(rid);
    }
    for (std::uint32_t rid : made)
      (void)c.fetch("ipc", m_harness.request("plugin:resources|close", json{{"rid", rid}}.dump()));
    c.drain();
  }

  bridge::testing::AllowAll m_policy;
  Harness m_harness{m_policy};
  std::mutex m_lock;
  std::condition_variable m_ready;
  std::optional<Calls> m_calls;
  std::uint64_t m_inputs = 0;
  std::thread m_thread;  // never joined: the process ends with the fuzzer
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Application::Calls calls;
  for (std::size_t start = 0; start < input.size() && calls.size() < kMaxCalls;) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    const std::size_t space = line.find(' ');
    calls.emplace_back(std::string(line.substr(0, space)), space == std::string_view::npos
                                                               ? std::string("{}")
                                                               : std::string(line.substr(space + 1)));
    start = end + 1;
  }
  if (calls.empty()) return 0;
  static Application* application = new Application;
  application->run(std::move(calls));
  return 0;
}
