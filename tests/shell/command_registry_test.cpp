// The grant table against the code: every identifier the baked-in policy grants must name a
// command the program registers, so that the table can never drift from the modules.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "bridge/acl/baked_policy.h"
#include "bridge/bridge.h"
#include "shell/run.h"

namespace shell {
namespace {

struct Tables {
  std::set<std::string> granted;
  std::set<std::string> registered;
};

// The program's own tables: the baked policy it is built with, and the bridge's modules
// together with the ones the program gives it.
Tables program_tables() {
  Tables tables;
  auto context = make_program_context();
  EXPECT_TRUE(context.has_value());
  if (!context.has_value()) return tables;
  for (const auto& [identifier, grants] :
       bridge::acl::baked_policy_data(program_policy_settings(context.value())).allowed)
    tables.granted.insert(identifier);

  bridge::Bridge bridge(*context.value().access_policy(), "key", "localhost");
  for (auto& module : program_modules(context.value())) bridge.add_module(std::move(module));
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

}  // namespace
}  // namespace shell
