#pragma once

// A bridge module: a service module whose commands the page can call as
// "plugin:" + name + "|" + command. A module declares all of its commands in one table,
// handed to the constructor; the table is the only place a command is registered.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/arguments.h"
#include "bridge/invocation.h"
#include "platform/app.h"

namespace bridge {

// Where a command runs: on the thread that delivered the call (the main thread), or as a
// task on the async runtime.
enum class Execution { Immediate, Task };

// How a command gets a JSON payload: read into a document, or as the text the page sent
// (valid JSON, nested no deeper than a document may be) for a command that only passes it
// on, which spares building and writing out a document of every megabyte it forwards.
enum class PayloadForm { Document, Text };
// The form the command an identifier names takes (Dispatcher::payload_form), for a transport.
using PayloadFormOf = std::function<PayloadForm(std::string_view identifier)>;

struct Command {
  using Handler = std::function<void(Invocation)>;

  std::string name;
  Execution execution = Execution::Immediate;
  // Read from the payload, in this order, before the handler runs; the first that fails is
  // the call's reply, and the handler never sees a call with wrong arguments.
  std::vector<Arg> args;
  Handler run;
  // With Text the payload is a JsonText or Bytes, and the arguments are read from a
  // document made for them alone.
  PayloadForm payload = PayloadForm::Document;
};

class Module : public platform::ServiceModule {
 public:
  Module(std::string name, std::vector<Command> commands);
  // Handlers may point back at the module that holds them.
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  std::string_view name() const override { return m_name; }
  // Null when the module has no such command.
  const Command* find_command(std::string_view command) const;
  const std::vector<Command>& commands() const { return m_commands; }

 private:
  std::string m_name;
  std::vector<Command> m_commands;  // sorted by name
};

}  // namespace bridge
