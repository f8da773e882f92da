#pragma once

// Security settings of the configuration record: the policy for documents the shell would
// serve itself, and the switches for how it treats hosted pages.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview.h"

namespace config {

// The policy text, kept as text: its directives are split only when a header is built.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' https: wss:; "
    "script-src 'self' 'unsafe-inline' 'unsafe-eval' https:; "
    "style-src 'self' 'unsafe-inline' https:; "
    "img-src 'self' data: https: blob:; "
    "font-src 'self' data: https:; "
    "connect-src 'self' https: wss:; "
    "media-src 'self' https: blob:";

struct LocalFileScheme {
  bool enabled = false;
  std::vector<std::string> allowed_paths;
  bool operator==(const LocalFileScheme&) const = default;
};

struct SecuritySettings {
  std::string content_security_policy;
  std::optional<std::string> development_content_security_policy;
  bool freeze_prototype = false;
  // Off: the shell may add nonces and hashes to the policy of a document it serves.
  bool disable_policy_modification = false;
  LocalFileScheme local_file_scheme;
  // "brownfield": outgoing page messages go straight to the bridge.
  std::string pattern;
  std::vector<std::string> capability_references;
  std::optional<std::vector<platform::Header>> extra_headers;
  bool operator==(const SecuritySettings&) const = default;
};

SecuritySettings security_settings();

struct PolicyDirective {
  std::string name;
  std::vector<std::string> sources;
  bool operator==(const PolicyDirective&) const = default;
};

// Splits a policy into its directives in order (separator ";", sources separated by white
// space). Empty directives are skipped; a repeated directive is kept as written.
std::vector<PolicyDirective> split_policy(std::string_view policy);

}  // namespace config
