/*
 * Builds the context first, then the policy from it, and stops at the first failure, so a caller
 * gets both or an error.
 */
#include "shell/program_context.h"

#include <utility>

#include "bridge/acl/policy.h"
#include "bridge/names.h"
#include "config/build_settings.h"
#include "config/content_scheme.h"

namespace shell {

bridge::acl::PolicySettings program_policy_settings(const config::AppContext& context) {
  return {
      .production_host = std::string(config::build::kProductionHost),
      .deployment_name = std::string(config::build::kDeploymentName),
      .provider_domain = std::string(config::build::kProviderDomain),
      .loopback_host = std::string(config::build::kLoopbackHost),
      .content_scheme = std::string(config::kContentScheme.scheme),
      .content_source = context.content_source().href(),
      .channel_fetch_command = std::string(bridge::names::kChannelFetch),
  };
}

base::Result<std::shared_ptr<const bridge::acl::AccessPolicy>, std::string> make_program_policy(
    const config::AppContext& context) {
  auto policy = bridge::acl::make_baked_policy(program_policy_settings(context));
  // Keeps only the message, because a PolicyFactory reports its error as a plain string.
  if (!policy.has_value()) return base::Unexpected{std::move(policy).error().message};
  return std::make_shared<const bridge::acl::Policy>(std::move(policy).value());
}

base::Result<ProgramContext, config::ContextError> make_program_context() {
  return make_program_context(config::compiled_record(), make_program_policy);
}

base::Result<ProgramContext, config::ContextError> make_program_context(
    const config::CompiledRecord& record, const PolicyFactory& policy) {
  auto context = config::make_context(record);
  // A context error passes through unchanged, and the policy factory is not called.
  if (!context.has_value()) return base::Unexpected{std::move(context).error()};
  // The factory sees the local context, which is moved into the result below: a policy must copy
  // what it needs, since a reference kept to it would dangle.
  auto made = policy(context.value());
  if (!made.has_value())
    return base::Unexpected{config::unexpected_result_error("access policy: " + made.error())};
  // A factory can succeed with a null pointer; refusing it here lets `run` dereference the policy
  // unchecked.
  if (!made.value())
    return base::Unexpected{
        config::unexpected_result_error("access policy: the policy factory returned none")};
  return ProgramContext{std::move(context).value(), std::move(made).value()};
}

}  // namespace shell
