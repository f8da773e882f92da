/*
 * Takes a parsed call through its checks to the command that answers it: calling page, invoke key,
 * access policy, module, command, arguments, then the run. A step that fails ends the call with an
 * error reply, except a wrong invoke key, which drops it. Immediate commands run on the
 * dispatching thread; the others are counted per webview and spawned on the runtime. Those counts
 * are shared with the spawned tasks, which take themselves off when a worker starts them.
 */
#include "bridge/dispatch.h"

#include <cstdio>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "bridge/acl/policy.h"
#include "bridge/async_runtime.h"
#include "bridge/names.h"

namespace bridge {

namespace {

bool has_plugin_prefix(std::string_view identifier) {
  return identifier.substr(0, names::kPluginPrefix.size()) == names::kPluginPrefix;
}

// Compares every byte whatever the first difference, so the time taken does not tell a page
// how much of a guessed key was right.
bool same_key(std::string_view a, std::string_view b) {
  // A length mismatch sets a bit that the loop can never clear, so a key that is only the
  // beginning of the right one still fails. The loop runs over the first argument, the caller's
  // key, so its length alone sets the number of steps.
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
  return difference == 0;
}

// The module and command names of a "plugin:" identifier: the rest split at "|", the
// command empty without one, further pieces ignored.
std::pair<std::string_view, std::string_view> module_command(std::string_view identifier) {
  // "plugin:a|b|c" gives "a" and "b"; "plugin:a" gives "a" and an empty command. Callers must have
  // checked the prefix, and the views last only as long as the identifier's text.
  std::string_view rest = identifier.substr(names::kPluginPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return {rest, {}};
  std::string_view after = rest.substr(bar + 1);
  return {rest.substr(0, bar), after.substr(0, after.find('|'))};
}

// Puts the payload into the form the command takes, and reads its arguments.
base::Result<Arguments, ArgumentError> command_payload(const Command& command, std::string_view name,
                                                       Payload& payload) {
  if (command.payload == PayloadForm::Document) {
    // The transports read a document for such a command at once (payload_form); a text
    // comes only from a caller that did not ask, and is read here.
    auto document = payload_document(std::move(payload));
    if (!document.has_value()) return base::Unexpected{ArgumentError{document.error()}};
    // The document goes back into the payload because the command later receives the payload as
    // well as the decoded arguments.
    payload = std::move(document).value();
    return decode_arguments(name, command.args, payload);
  }
  // A command that does not take documents gets one as text again. The text is complete before the
  // assignment destroys the document it was written from.
  if (const auto* document = std::get_if<nlohmann::json>(&payload))
    payload = JsonText{to_json_text(*document)};
  if (auto* text = std::get_if<JsonText>(&payload)) return decode_arguments(name, command.args, *text);
  return decode_arguments(name, command.args, payload);
}

}  // namespace

Dispatcher::Dispatcher(const acl::AccessPolicy& policy, std::string invoke_key, Context& context)
    : m_policy(policy), m_invoke_key(std::move(invoke_key)), m_context(context) {}

// The module map has no lock of its own, so modules must not be added while another thread is in
// dispatch or payload_form.
void Dispatcher::add_module(std::shared_ptr<Module> module) {
  std::string name(module->name());
  m_modules[std::move(name)] = std::move(module);
}

void Dispatcher::dispatch(Call call, Responder responder) {
  // Must come first: compute_call_origin dereferences page_url without a test.
  if (!call.page_url) {
    responder.send(Reply::error("the call names no calling page"));
    return;
  }
  acl::CallOrigin origin = compute_call_origin(call);
  if (!verify_invoke_key(call)) {
    std::fputs(kWrongInvokeKeyLine.data(), stderr);
    responder.drop();
    return;
  }
  // Access is decided before any module is looked up, so a refused call gets the refusal text and
  // not a "not found" answer.
  Admission admission = check_access(call, origin);
  if (!admission.allowed) {
    responder.send(Reply::error(acl::refusal_message(call.identifier)));
    return;
  }
  if (has_plugin_prefix(call.identifier))
    dispatch_module_command(std::move(call), std::move(admission.scopes), responder);
  else
    dispatch_app_command(call, responder);
}

acl::CallOrigin Dispatcher::compute_call_origin(const Call& call) const {
  return m_policy.call_origin(*call.page_url);
}

bool Dispatcher::verify_invoke_key(const Call& call) const {
  return same_key(call.invoke_key, m_invoke_key);
}

// Which identifiers are exempt (the channel fetch, application commands) is the policy's
// decision alone: asking it about every call keeps that rule in one place.
Dispatcher::Admission Dispatcher::check_access(const Call& call, const acl::CallOrigin& origin) {
  std::lock_guard lock(m_policy_lock);
  auto scopes =
      m_policy.check(acl::AccessQuery{call.identifier, call.window_label, call.webview_label, origin});
  if (!scopes) return {false, {}};
  return {true, std::move(*scopes)};
}

// Unknown modules and commands answer Text and raise no error here; dispatch reports them once the
// call has passed its checks.
PayloadForm Dispatcher::payload_form(std::string_view identifier) const {
  if (!has_plugin_prefix(identifier)) return PayloadForm::Text;
  const auto [module_name, command_name] = module_command(identifier);
  auto module = m_modules.find(module_name);
  if (module == m_modules.end()) return PayloadForm::Text;
  const Command* command = module->second->find_command(command_name);
  return command == nullptr ? PayloadForm::Text : command->payload;
}

void Dispatcher::dispatch_module_command(Call call, acl::Scopes scopes, const Responder& responder) {
  const auto [module_part, command_part] = module_command(call.identifier);
  // Copies are needed because both views point into call.identifier, which is moved into the
  // invocation below while the names are still in use.
  std::string module_name(module_part);
  std::string command_name(command_part);

  auto module = m_modules.find(module_name);
  if (module == m_modules.end()) {
    responder.send(Reply::error("plugin " + module_name + " not found"));
    return;
  }
  const Command* command = module->second->find_command(command_name);
  if (command == nullptr) {
    responder.send(Reply::error("Command " + command_name + " not found"));
    return;
  }
  auto args = command_payload(*command, command_name, call.payload);
  if (!args.has_value()) {
    responder.send(Reply::error(args.error().message));
    return;
  }
  // Read before the label is moved away and before the command runs, so the invocation records the
  // page load shown at dispatch even if a task runs much later.
  const PageLoadId page_load = m_context.page_load(call.webview_label);
  Invocation invocation(responder);
  invocation.identifier = std::move(call.identifier);
  invocation.command = std::move(command_name);
  invocation.payload = std::move(call.payload);
  invocation.args = std::move(args).value();
  invocation.headers = std::move(call.headers);
  invocation.webview_label = std::move(call.webview_label);
  invocation.window_label = std::move(call.window_label);
  invocation.page_load = page_load;
  invocation.scopes = std::move(scopes);
  invocation.context = &m_context;
  run_command(*command, std::move(invocation));
}

void Dispatcher::dispatch_app_command(const Call& call, const Responder& responder) {
  // The application defines no commands of its own.
  responder.send(Reply::error("Command " + call.identifier + " not found"));
}

std::string waiting_tasks_text() {
  // Shifting by 20 turns bytes into MiB, so the byte limit prints as 256.
  return "a page may have at most " + std::to_string(kMaxWaitingTasks) + " calls, holding " +
         std::to_string(kMaxWaitingTaskBytes >> 20) + " MiB, waiting to run: wait for some to answer";
}

// An Immediate command finishes its run call before dispatch returns and is never counted. Others
// must pass the webview's two limits before they are spawned.
void Dispatcher::run_command(const Command& command, Invocation invocation) {
  if (command.execution == Execution::Immediate) {
    command.run(std::move(invocation));
    return;
  }
  // A document's size is not known without writing it; its text was bounded by the count.
  const std::size_t bytes = std::visit(
      [](const auto& payload) -> std::size_t {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, Bytes>)
          return payload.size();
        else if constexpr (std::is_same_v<T, JsonText>)
          return payload.text.size();
        else
          return 0;
      },
      invocation.payload);
  {
    std::lock_guard lock(m_waiting->lock);
    WaitingTasks::Count& count = m_waiting->by_webview[invocation.webview_label];
    // The byte total never passes its limit, so the subtraction cannot wrap. With 200 MiB waiting,
    // a payload of 56 MiB is admitted and one of 57 is not; the 257th waiting call fails whatever
    // its size.
    if (count.tasks >= kMaxWaitingTasks || bytes > kMaxWaitingTaskBytes - count.bytes) {
      // Reached with no tasks when a single payload exceeds the byte limit. The lookup above has
      // just created an empty entry, which would otherwise stay in the map.
      if (count.tasks == 0) m_waiting->by_webview.erase(invocation.webview_label);
      invocation.reply_error(waiting_tasks_text());
      return;
    }
    ++count.tasks;
    count.bytes += bytes;
  }
  // The task owns copies of the run function and the shared counts, so it needs neither the module
  // nor the dispatcher to be alive when a worker reaches it.
  m_context.runtime().spawn(
      [run = command.run, invocation = std::move(invocation), waiting = m_waiting, bytes]() mutable {
        {
          // The count drops before the command runs, so the limits cover calls that wait and not
          // those already running. The lock is released first, so a long command does not hold up
          // other calls.
          std::lock_guard lock(waiting->lock);
          auto count = waiting->by_webview.find(invocation.webview_label);
          if (count != waiting->by_webview.end()) {
            --count->second.tasks;
            count->second.bytes -= bytes;
            if (count->second.tasks == 0) waiting->by_webview.erase(count);
          }
        }
        run(std::move(invocation));
      });
}

}  // namespace bridge
