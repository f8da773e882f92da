// The grant table against the code: the baked-in policy grants exactly the commands the
// program registers, but for the ones listed here as kept from the page, so that the table can
// never drift from the modules. A granted command is a row in its module and a row in the
// grant table; a command the page must not call is a row in its module and a row here.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "bridge/acl/baked_policy.h"
#include "bridge/bridge.h"
#include "bridge/names.h"
#include "shell/modules.h"
#include "shell/run.h"

namespace shell {
namespace {

// What the program registers and grants nothing to: the channel fetch, which the policy never
// checks (the channel's id is its guard).
const std::set<std::string> kNotGranted = {
    std::string(bridge::names::kChannelFetch),
};

struct Tables {
  std::set<std::string> granted;
  std::set<std::string> registered;
};

// The program's own tables: the baked policy it is built with, and the program's modules.
Tables program_tables() {
  Tables tables;
  auto context = make_program_context();
  EXPECT_TRUE(context.has_value());
  if (!context.has_value()) return tables;
  for (const auto& [identifier, grants] :
       bridge::acl::baked_policy_data(program_policy_settings(context.value().context)).allowed)
    tables.granted.insert(identifier);

  bridge::Bridge bridge(*context.value().policy, "key", "localhost");
  for (auto& module :
       program_modules(context.value().context, bridge.event_registry(), bridge.menu_followers()))
    bridge.add_module(std::move(module));
  for (const auto& module : bridge.modules())
    for (const auto& command : module->commands())
      tables.registered.insert("plugin:" + std::string(module->name()) + "|" + command.name);
  return tables;
}

TEST(CommandRegistry, EveryGrantedIdentifierNamesARegisteredCommand) {
  const Tables tables = program_tables();
  ASSERT_FALSE(tables.granted.empty());
  for (const std::string& identifier : tables.granted) {
    EXPECT_TRUE(tables.registered.contains(identifier))
        << identifier << " is granted but no module registers it";
  }
}

TEST(CommandRegistry, EveryRegisteredCommandIsGrantedOrKeptFromThePage) {
  const Tables tables = program_tables();
  std::set<std::string> expected;
  for (const std::string& identifier : tables.registered)
    if (!kNotGranted.contains(identifier)) expected.insert(identifier);
  EXPECT_EQ(tables.granted, expected);
  for (const std::string& identifier : kNotGranted)
    EXPECT_TRUE(tables.registered.contains(identifier))
        << identifier << " is listed but registered by no module";
}

}  // namespace
}  // namespace shell
