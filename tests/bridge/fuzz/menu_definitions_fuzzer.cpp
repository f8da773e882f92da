// Untrusted menu definitions: each line of the input is one call of the menu module, its
// command and then the arguments text exactly as a page would send it, through the bridge of
// a headless application. "$0" to "$9" in a text stand for the resource ids the earlier
// lines made, so that inputs can build trees (shared submenus, chains, cycles). Whatever the
// calls, every menu that can be shown stays within the bounds a page is held to.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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
      if (const auto* submenu = std::get_if<platform::Submenu>(&entry)) left.push_back({&submenu->entries, level.depth + 1});
  }
  base::fuzz::check(depth <= bridge::modules::kMaxMenuDepth, "a shown menu nests within the bound", std::to_string(depth));
  base::fuzz::check(entries <= bridge::modules::kMaxMenuEntries, "a shown menu has entries within the bound",
                    std::to_string(entries));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, std::string>> calls;
  for (std::size_t start = 0; start < input.size() && calls.size() < kMaxCalls;) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    const std::size_t space = line.find(' ');
    calls.emplace_back(std::string(line.substr(0, space)),
                       space == std::string_view::npos ? std::string("{}") : std::string(line.substr(space + 1)));
    start = end + 1;
  }
  if (calls.empty()) return 0;

  bridge::testing::AllowAll policy;
  Harness h(policy);
  h.bridge->add_module(std::make_shared<bridge::modules::MenuModule>(
      config::AppMenuSource{"Quorvane", "1.0.0", "Quorvane", {}, {}}));
  h.run([&](platform::headless::Controller& c) {
    std::vector<std::uint32_t> made;
    for (const auto& [command, text] : calls) {
      // Any command name reaches the router; only the menu module's are worth the input.
      auto answer = c.fetch("ipc", h.request("plugin:menu|" + command, with_rids(text, made)));
      base::fuzz::check(answer.has_value(), "every call is answered");
      const std::string body = bridge::testing::body_text(answer.value());
      const json value = json::parse(body, nullptr, false);
      if (value.is_object() && value.contains("rid") && value["rid"].is_number_unsigned())
        made.push_back(value["rid"].get<std::uint32_t>());
    }
    for (std::uint32_t rid : made) {
      const std::size_t before = c.popups("main").size();
      (void)c.fetch("ipc", h.request("plugin:menu|popup", json{{"rid", rid}, {"at", {{"x", 0}, {"y", 0}}}}.dump()));
      const auto popups = c.popups("main");
      if (popups.size() > before) check_shown(popups.back().menu);
    }
  });
  return 0;
}
