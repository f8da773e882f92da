/*
 * Sorts a module's command table by name once, at construction, so that each later lookup can be a
 * binary search.
 */
#include "bridge/module.h"

#include <algorithm>

namespace bridge {

Module::Module(std::string name, std::vector<Command> commands)
    : m_name(std::move(name)), m_commands(std::move(commands)) {
  std::sort(m_commands.begin(), m_commands.end(),
            [](const Command& a, const Command& b) { return a.name < b.name; });
}

const Command* Module::find_command(std::string_view command) const {
  auto it = std::lower_bound(m_commands.begin(), m_commands.end(), command,
                             [](const Command& c, std::string_view name) { return c.name < name; });
  // lower_bound gives the first name not less than the one asked for, hence the equality test.
  return it != m_commands.end() && it->name == command ? &*it : nullptr;
}

}  // namespace bridge
