/*
 * Checks `page_key_action` against a table in which each row pairs a key press with the action it
 * must give, or with `nullopt` when the press must be left alone.
 */
#include "services/page_keys/page_keys.h"

#include <gtest/gtest.h>

namespace services {
namespace {

using platform::KeyPress;
using platform::PageAction;

// A row sets only the modifiers that are held; `name` becomes part of the test's name, so it must
// be unique and hold only letters, digits and underscores.
struct KeyCase {
  const char* name;
  KeyPress key;
  std::optional<PageAction> action;
};

class PageKeys : public testing::TestWithParam<KeyCase> {};

// Compares whole optionals, so a `nullopt` row fails on any action: Ctrl+R must reload, yet
// Ctrl+Shift+R must give nothing.
TEST_P(PageKeys, MapOnlyTheirExactModifiers) {
  EXPECT_EQ(page_key_action(GetParam().key), GetParam().action);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageKeys,
    testing::Values(KeyCase{"f5", {.key = "F5"}, PageAction::Reload},
                    KeyCase{"ctrl_r", {.key = "r", .ctrl = true}, PageAction::Reload},
                    // Decided in the page: the engine never hands them back.
                    KeyCase{"alt_left", {.key = "Left", .alt = true}, std::nullopt},
                    KeyCase{"ctrl_f", {.key = "f", .ctrl = true}, PageAction::FindInPage},
                    // Near misses belong to someone else.
                    KeyCase{"plain_r", {.key = "r"}, std::nullopt},
                    KeyCase{"ctrl_shift_r", {.key = "r", .ctrl = true, .shift = true}, std::nullopt},
                    KeyCase{"super_r", {.key = "r", .super = true}, std::nullopt},
                    KeyCase{"plain_left", {.key = "Left"}, std::nullopt},
                    KeyCase{"ctrl_left", {.key = "Left", .ctrl = true}, std::nullopt},
                    KeyCase{"ctrl_alt_f", {.key = "f", .ctrl = true, .alt = true}, std::nullopt},
                    KeyCase{"ctrl_f5", {.key = "F5", .ctrl = true}, std::nullopt},
                    KeyCase{"plain_f", {.key = "f"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace services
