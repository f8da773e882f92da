// What a page may build: the depth and entries of a menu and the parts of a page's menus,
// each refused at its bound with its exact text, and checks that look only at the places a
// change touches.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/modules/menu_module.h"
#include "config/app_menu.h"
#include "tests/bridge/native/harness.h"
#include "tests/bridge/native/menu_fixture.h"

namespace bridge::testing {
namespace {

using namespace menus;

void with_menus(const std::function<void(Harness&, Controller&)>& body) {
  AllowAll policy;
  Harness h(policy);
  add_menu_module(h);
  h.run([&](Controller& c) { body(h, c); });
}

json made(Harness& h, Controller& c, const char* kind, json items = nullptr) {
  json args = {{"kind", kind}};
  if (!items.is_null()) args["options"] = {{"items", items}};
  Answer a = call(h, c, "plugin:menu|new", args);
  return a.status == "ok" ? a.value["rid"] : json(a.value.get<std::string>());
}

const std::string kTooDeep = "menus nest at most 32 levels deep";
const std::string kTooMany =
    "a menu shows at most 10000 entries, counting those of its submenus each time they appear";
const std::string kPageFull =
    "a page may build at most 50000 menu parts (each menu, submenu and item, and each place one is put in a menu)";

// A submenu holding the one before it, a level at a time, for as long as the page asks (two
// hundred thousand levels): refused at the bound, and the chain is never walked again.
TEST(MenuLimits, AChainOfSubmenusStopsAtTheDepthBound) {
  with_menus([](Harness& h, Controller& c) {
    json below = made(h, c, "MenuItem");
    std::size_t levels = 0;
    json refused;
    const std::uint64_t steps_before = modules::menu_shape_steps();
    for (int level = 0; level < 200000 && refused.is_null(); ++level) {
      json next = made(h, c, "Submenu", {below});
      if (next.is_string()) {
        refused = next;
      } else {
        below = next;
        ++levels;
      }
    }
    EXPECT_EQ(refused, kTooDeep);
    EXPECT_EQ(levels, modules::kMaxMenuDepth);
    EXPECT_LE(modules::menu_shape_steps() - steps_before, 2 * (levels + 1));
    // The deepest menu allowed is built out whole for the display.
    EXPECT_EQ(call(h, c, "plugin:menu|popup", {{"rid", below}, {"at", {{"x", 1}, {"y", 1}}}}).status,
              "ok");
    EXPECT_EQ(c.popups("main").size(), 1u);
    // From the top down: each new level goes into the deepest one.
    json top = made(h, c, "Submenu", json::array());
    json deepest = top;
    for (std::size_t level = 1;; ++level) {
      json next = made(h, c, "Submenu", json::array());
      Answer a = call(h, c, "plugin:menu|append", {{"rid", deepest}, {"items", {next}}});
      if (a.status != "ok") {
        EXPECT_EQ(a.value, kTooDeep);
        EXPECT_EQ(level, modules::kMaxMenuDepth);
        break;
      }
      deepest = next;
      ASSERT_LT(level, 1000u);
    }
    // Taking a level out makes room for one.
    json first = call(h, c, "plugin:menu|items", {{"rid", top}}).value[0]["rid"];
    ASSERT_EQ(call(h, c, "plugin:menu|remove", {{"rid", top}, {"item", first}}).status, "ok");
    EXPECT_EQ(
        call(h, c, "plugin:menu|append", {{"rid", top}, {"items", {made(h, c, "MenuItem")}}}).status,
        "ok");
    EXPECT_EQ(call(h, c, "plugin:menu|append",
                   {{"rid", deepest}, {"items", {made(h, c, "Submenu", json::array())}}})
                  .status,
              "ok");
  });
}

// Each level holds the one below twice: the entries double while the nodes grow by one. The
// bound on what a menu shows stops it, and each call looks only at the places of the menu it
// changes (and of the menus above it, none here): never at what lies below.
TEST(MenuLimits, DoubledSubmenusAreCheckedInStepsOfThePlacesChanged) {
  with_menus([](Harness& h, Controller& c) {
    json below = made(h, c, "MenuItem");
    json top = made(h, c, "Submenu", json::array());
    std::size_t top_places = 0, refused = 0, top_refused = 0;
    for (int level = 0; level < 30; ++level) {
      std::uint64_t before = modules::menu_shape_steps();
      json next = made(h, c, "Submenu", {below, below});
      EXPECT_LE(modules::menu_shape_steps() - before, 2u) << "level " << level;
      if (next.is_string()) {
        EXPECT_EQ(next, kTooMany);
        ++refused;
      } else {
        below = next;
      }
      // The same from above: the new level goes under the top.
      before = modules::menu_shape_steps();
      Answer a = call(h, c, "plugin:menu|append", {{"rid", top}, {"items", {below}}});
      EXPECT_LE(modules::menu_shape_steps() - before, top_places + 1) << "level " << level;
      if (a.status == "ok") {
        ++top_places;
      } else {
        EXPECT_EQ(a.value, kTooMany);
        ++top_refused;
      }
    }
    // 2^(k+1) - 2 entries at level k: twelve levels fit, and every later try is refused.
    EXPECT_EQ(refused, 30u - 12u);
    EXPECT_GT(top_refused, refused);  // the top shows every level it holds
  });
}

struct LimitCase {
  const char* name;
  std::function<json(Harness&, Controller&)> build;  // answers the last call's error or result
  json want;
};
void PrintTo(const LimitCase& test, std::ostream* out) { *out << test.name; }

json many(const json& rid, std::size_t count) { return json(std::vector<json>(count, rid)); }

// Fills the page's budget but for `left` parts: one item, in menus of many places.
json fill_budget(Harness& h, Controller& c, std::size_t left, std::vector<json>* menus = nullptr) {
  json item = made(h, c, "MenuItem");
  std::size_t used = 1;
  while (used + left < modules::kMaxPageMenuParts) {
    std::size_t places = std::min<std::size_t>(9999, modules::kMaxPageMenuParts - left - used - 1);
    json menu = made(h, c, "Menu", many(item, places));
    EXPECT_TRUE(menu.is_number()) << menu;
    if (menus) menus->push_back(menu);
    used += 1 + places;
  }
  return item;
}

const LimitCase kLimitCases[] = {
    {"a_menu_of_the_most_entries",
     [](Harness& h, Controller& c) {
       return made(h, c, "Menu", many(made(h, c, "MenuItem"), 10000)).is_number();
     },
     true},
    {"one_entry_more_at_making",
     [](Harness& h, Controller& c) { return made(h, c, "Menu", many(made(h, c, "MenuItem"), 10001)); },
     kTooMany},
    {"one_entry_more_by_appending",
     [](Harness& h, Controller& c) {
       json item = made(h, c, "MenuItem");
       json menu = made(h, c, "Menu", many(item, 9999));
       EXPECT_EQ(call(h, c, "plugin:menu|append", {{"rid", menu}, {"items", {item}}}).status, "ok");
       return call(h, c, "plugin:menu|insert", {{"rid", menu}, {"items", {item}}, {"position", 0}})
           .value;
     },
     kTooMany},
    // Submenus count each time they appear, at every menu above them.
    {"entries_through_a_submenu",
     [](Harness& h, Controller& c) {
       json sub = made(h, c, "Submenu", many(made(h, c, "MenuItem"), 4999));
       json bar = made(h, c, "Menu", {sub});
       EXPECT_EQ(call(h, c, "plugin:menu|append", {{"rid", bar}, {"items", {sub}}}).status,
                 "ok");  // 10000
       return call(h, c, "plugin:menu|append", {{"rid", sub}, {"items", {made(h, c, "MenuItem")}}})
           .value;
     },
     kTooMany},
    {"a_refused_change_changes_nothing",
     [](Harness& h, Controller& c) {
       json item = made(h, c, "MenuItem");
       json menu = made(h, c, "Menu", many(item, 10000));
       (void)call(h, c, "plugin:menu|append", {{"rid", menu}, {"items", {item}}});
       return json(call(h, c, "plugin:menu|items", {{"rid", menu}}).value.size());
     },
     10000},
    {"a_cycle_through_menus_above",
     [](Harness& h, Controller& c) {
       json inner = made(h, c, "Submenu", json::array());
       json middle = made(h, c, "Submenu", {inner, inner});
       json outer = made(h, c, "Submenu", {middle});
       return call(h, c, "plugin:menu|append", {{"rid", inner}, {"items", {outer}}}).value;
     },
     "a submenu cannot be put into itself"},
    {"the_page_budget",
     [](Harness& h, Controller& c) {
       (void)fill_budget(h, c, 1);
       EXPECT_TRUE(made(h, c, "MenuItem").is_number());
       return made(h, c, "MenuItem");
     },
     kPageFull},
    {"the_page_budget_by_appending",
     [](Harness& h, Controller& c) {
       std::vector<json> menus;
       json item = fill_budget(h, c, 0, &menus);
       EXPECT_EQ(call(h, c, "plugin:menu|remove_at", {{"rid", menus.back()}, {"position", 0}}).status,
                 "ok");
       EXPECT_EQ(call(h, c, "plugin:menu|append", {{"rid", menus.back()}, {"items", {item}}}).status,
                 "ok");
       return call(h, c, "plugin:menu|append", {{"rid", menus.back()}, {"items", {item}}}).value;
     },
     kPageFull},
    // What the page lets go of is given back: a closed menu, and everything at a new page.
    {"closing_gives_the_budget_back",
     [](Harness& h, Controller& c) {
       std::vector<json> menus;
       (void)fill_budget(h, c, 0, &menus);
       EXPECT_EQ(made(h, c, "MenuItem"), kPageFull);
       EXPECT_EQ(call(h, c, "plugin:resources|close", {{"rid", menus[0]}}).status, "ok");
       return made(h, c, "MenuItem").is_number();
     },
     true},
    {"a_new_page_starts_afresh",
     [](Harness& h, Controller& c) {
       (void)fill_budget(h, c, 0);
       EXPECT_EQ(made(h, c, "MenuItem"), kPageFull);
       EXPECT_TRUE(c.navigate_page("main", kPageUrl).has_value());
       c.drain();
       return made(h, c, "Menu", many(made(h, c, "MenuItem"), 9999)).is_number();
     },
     true},
    {"create_default_counts_too",
     [](Harness& h, Controller& c) {
       (void)fill_budget(h, c, 20);  // the standard bar has more parts than that
       return call(h, c, "plugin:menu|create_default", json::object()).value;
     },
     kPageFull},
};

class MenuLimitCases : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MenuLimitCases, AnswerAsBounded) {
  with_menus([](Harness& h, Controller& c) { EXPECT_EQ(GetParam().build(h, c), GetParam().want); });
}

INSTANTIATE_TEST_SUITE_P(Bridge, MenuLimitCases, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bridge::testing
