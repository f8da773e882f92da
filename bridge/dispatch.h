#pragma once

// From a parsed call to the command that answers it, one function per step.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/acl/access_policy.h"
#include "bridge/call.h"
#include "bridge/context.h"
#include "bridge/module.h"
#include "bridge/reply.h"

namespace bridge {

// The line written when a call is dropped for its invoke key. It names neither key.
inline constexpr std::string_view kWrongInvokeKeyLine =
    "quorvane: dropped a bridge call that carried a wrong invoke key\n";

// How many calls of commands that run as tasks may wait for a worker, per web view, and how
// many bytes of payload they may hold there: a page that calls faster than the workers run
// would otherwise make this process hold every payload it sends. A call past either fails
// at once with waiting_tasks_text().
inline constexpr std::size_t kMaxWaitingTasks = 256;
inline constexpr std::size_t kMaxWaitingTaskBytes = std::size_t(256) << 20;
std::string waiting_tasks_text();

class Dispatcher {
 public:
  // `policy` and `context` must outlive the dispatcher.
  Dispatcher(const acl::AccessPolicy& policy, std::string invoke_key, Context& context);

  // Later modules of the same name replace earlier ones.
  void add_module(std::shared_ptr<Module> module);

  // Sends exactly one reply through `responder`, or none when the call is dropped.
  void dispatch(Call call, Responder responder);

 private:
  struct Admission {
    bool allowed = false;
    acl::Scopes scopes;
  };

  acl::CallOrigin compute_call_origin(const Call& call) const;
  bool verify_invoke_key(const Call& call) const;
  Admission check_access(const Call& call, const acl::CallOrigin& origin);
  void dispatch_module_command(Call call, acl::Scopes scopes, const Responder& responder);
  void dispatch_app_command(const Call& call, const Responder& responder);
  void run_command(const Command& command, Invocation invocation);

  // The task calls still waiting for a worker, by web view. Shared with the tasks, which
  // may outlive the dispatcher on the runtime's queue.
  struct WaitingTasks {
    struct Count {
      std::size_t tasks = 0;
      std::size_t bytes = 0;
    };
    std::mutex lock;
    std::map<std::string, Count, std::less<>> by_webview;
  };

  const acl::AccessPolicy& m_policy;
  const std::string m_invoke_key;
  Context& m_context;
  // The policy's lock: checks run one at a time, and never while a command runs.
  std::mutex m_policy_lock;
  std::map<std::string, std::shared_ptr<Module>, std::less<>> m_modules;
  std::shared_ptr<WaitingTasks> m_waiting = std::make_shared<WaitingTasks>();
};

}  // namespace bridge
