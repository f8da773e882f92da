#pragma once

// A bridge module: a service module whose commands the page can call as
// "plugin:" + name + "|" + command.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "bridge/invocation.h"
#include "platform/app.h"

namespace bridge {

// Where a command runs: on the thread that delivered the call (the main thread), or as a
// task on the async runtime.
enum class Execution { Immediate, Task };

class Module : public platform::ServiceModule {
 public:
  using Handler = std::function<void(Invocation)>;
  struct Command {
    Execution execution = Execution::Immediate;
    Handler run;
  };

  explicit Module(std::string name) : m_name(std::move(name)) {}

  std::string_view name() const override { return m_name; }
  // Null when the module has no such command.
  const Command* find_command(std::string_view command) const {
    auto it = m_commands.find(command);
    return it == m_commands.end() ? nullptr : &it->second;
  }

 protected:
  void add_command(std::string command, Execution execution, Handler run) {
    m_commands[std::move(command)] = Command{execution, std::move(run)};
  }

 private:
  std::string m_name;
  std::map<std::string, Command, std::less<>> m_commands;
};

}  // namespace bridge
