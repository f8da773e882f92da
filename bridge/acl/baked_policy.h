#pragma once

// The policy built into the program: which commands the hosted page may call, from the
// application's own pages and from the deployments of the hosted site.

#include <string>
#include <vector>

#include "base/result.h"
#include "bridge/acl/policy.h"

namespace bridge::acl {

// Deployment settings of the build and the names the bridge chose; the caller passes the
// build's constants, so that this library depends on base/ only.
struct PolicySettings {
  std::string production_host;  // the production site's host
  std::string deployment_name;  // the site's deployment name at the hosting provider
  std::string provider_domain;  // the hosting provider's domain
  std::string loopback_host;    // the development server's and the content scheme's host
  std::string content_scheme;   // the shell's own URL scheme
  std::string content_source;   // the URL the main window's page comes from
  std::string channel_fetch_command;
};

// The table in its written form: every granted identifier with the same six grants.
PolicyData baked_policy_data(const PolicySettings& settings);

// The remote URL patterns of the grants, in grant order.
std::vector<std::string> baked_remote_patterns(const PolicySettings& settings);

base::Result<Policy, PolicyError> make_baked_policy(const PolicySettings& settings);

}  // namespace bridge::acl
