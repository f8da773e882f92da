// The context-menu actions' names: what test builds record the engine's menus with.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/context_menu.h"

namespace platform {
namespace {

TEST(ContextMenuActionName, EveryActionHasItsOwnName) {
  std::set<std::string> names;
  const int last = static_cast<int>(ContextMenuAction::Other);
  for (int value = 0; value <= last; ++value) {
    const std::string name(name_of(static_cast<ContextMenuAction>(value)));
    EXPECT_FALSE(name.empty()) << value;
    EXPECT_TRUE(names.insert(name).second) << name << " twice";
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(last) + 1);
  EXPECT_EQ(name_of(ContextMenuAction::OpenLinkInNewWindow), "OpenLinkInNewWindow");
  EXPECT_EQ(name_of(ContextMenuAction::Other), "Other");
}

}  // namespace
}  // namespace platform
