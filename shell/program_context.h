#pragma once

// What start-up builds before anything runs: the application context and, made from the
// finished context, the access policy that the bridge and the context-menu rule consult.
// Both are built together, on the context thread.

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "bridge/acl/access_policy.h"
#include "bridge/acl/baked_policy.h"
#include "config/context.h"

namespace shell {

struct ProgramContext {
  config::AppContext context;
  // Never null once made by make_program_context. Shared and const, like the context.
  std::shared_ptr<const bridge::acl::AccessPolicy> policy;
};

// Makes the access policy from the otherwise complete context (the policy needs the content
// source to recognise local calls).
using PolicyFactory =
    std::function<base::Result<std::shared_ptr<const bridge::acl::AccessPolicy>, std::string>(
        const config::AppContext&)>;

// What the baked-in policy is made with: the build's hosts and the context's content source.
bridge::acl::PolicySettings program_policy_settings(const config::AppContext& context);
// The program's policy factory: the baked-in policy.
base::Result<std::shared_ptr<const bridge::acl::AccessPolicy>, std::string> make_program_policy(
    const config::AppContext& context);

// The program's own: the compiled-in record with the baked-in policy.
base::Result<ProgramContext, config::ContextError> make_program_context();
// Builds the context from `record`, then calls `policy` with it. A policy that cannot be made
// fails like the context itself ("unexpected error result: access policy: ...").
base::Result<ProgramContext, config::ContextError> make_program_context(
    const config::CompiledRecord& record, const PolicyFactory& policy);

}  // namespace shell
