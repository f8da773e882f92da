#pragma once

// One call as a command receives it: its decoded arguments, where it came from, the grants
// that let it in, and the one reply it must send.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/acl/access_policy.h"
#include "bridge/arguments.h"
#include "bridge/call.h"
#include "bridge/context.h"
#include "bridge/reply.h"

namespace bridge {

struct Invocation {
  explicit Invocation(Responder responder) : responder(std::move(responder)) {}
  Invocation(Invocation&&) = default;
  Invocation& operator=(Invocation&&) = default;
  // Copyable only because a task's function must be; the call is moved, never copied.
  Invocation(const Invocation&) = default;
  Invocation& operator=(const Invocation&) = default;
  // A large document payload is freed on a thread of its own: freeing a document of many values
  // takes longer than reading it, and by then the reply may already be on its way.
  ~Invocation();

  std::string identifier;  // as the page sent it
  std::string command;     // the command name inside its module
  Payload payload;
  // The payload's arguments as the command's table declares them.
  Arguments args;
  std::vector<platform::Header> headers;
  std::string webview_label;
  std::string window_label;
  // The page load the call came from (Context::page_load at its arrival).
  PageLoadId page_load = 0;
  acl::Scopes scopes;
  Responder responder;
  Context* context = nullptr;

  // Whether the web view still shows the page load that made the call.
  bool page_is_current() const { return context->page_load(webview_label) == page_load; }

  const platform::Header* header(std::string_view name) const { return find_header(headers, name); }

  bool reply(Reply reply) const { return responder.send(std::move(reply)); }
  bool reply_json(const nlohmann::json& value) const { return reply(Reply::json(value)); }
  bool reply_error(std::string_view message) const { return reply(Reply::error(message)); }
};

}  // namespace bridge
