#pragma once

// The access policy: a table, compiled once, of which page may call which command in which
// window. Nothing outside the allowed table is let in; a key of the denied table is refused.
//
// Thread safety: a Policy never changes after create(), and every const member may run on
// any thread at once (the URL pattern tests keep their scratch space per thread). The lock
// that the application state holds around the policy is the bridge's, not this class's.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/glob.h"
#include "base/result.h"
#include "base/url/url.h"
#include "base/url_pattern/url_pattern.h"
#include "bridge/acl/access_policy.h"

namespace bridge::acl {

struct PolicyError {
  std::string message;
  bool operator==(const PolicyError&) const = default;
};

// A scope: values the command that reads them interprets (link opening: URL entries).
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
  bool operator==(const Scope&) const = default;
};

// The policy as written, before anything is compiled.
struct GrantData {
  std::optional<std::string> remote_url;  // a URL pattern; absent for the local context
  std::vector<std::string> windows;       // glob patterns over window labels
  std::vector<std::string> webviews;      // glob patterns over webview labels
  std::optional<std::uint64_t> scope;     // a key of PolicyData::command_scopes
};

struct PolicyData {
  std::vector<std::pair<std::string, std::vector<GrantData>>> allowed;
  std::vector<std::pair<std::string, std::vector<GrantData>>> denied;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope, std::less<>> module_scopes;
  bool check_app_commands = false;
};

// What makes a call origin local, and which command is never checked.
struct OriginSettings {
  std::string content_scheme;  // the shell's own URL scheme ...
  std::string loopback_host;   // ... with this host
  std::string content_source;  // the URL the main window's page comes from
  std::vector<std::string> additional_content_schemes;
  std::string channel_fetch_command;  // the bridge's own channel-fetch identifier
};

// The refusal text of a call that the policy does not let in, with the identifier exactly
// as the page sent it.
std::string refusal_message(std::string_view identifier);

class Policy final : public AccessPolicy {
 public:
  enum class ContextKind { Local, Remote };

  // A glob over labels; one without wildcards ("main") is compared as it stands.
  struct LabelPattern {
    base::Glob glob;
    bool is_literal = false;
    bool matches(std::string_view label) const {
      return is_literal ? base::url_pattern::bytes_equal(label, glob.pattern()) : glob.matches(label);
    }
  };

  struct Grant {
    ContextKind context = ContextKind::Local;
    std::string url_text;  // the remote URL pattern as written
    // Compiled once per distinct text and shared by every grant that writes it: the baked
    // table repeats the same five patterns for each of its identifiers.
    std::shared_ptr<const base::url_pattern::UrlPattern> url;
    std::vector<LabelPattern> windows;
    std::vector<LabelPattern> webviews;
    std::optional<std::uint64_t> scope;
  };
  using GrantList = std::vector<Grant>;
  // A remote grant as a check reads it: what tells origins apart soonest, the port and the
  // host when the pattern names them exactly (views into the pattern), in one small record,
  // so that a check passes over the grants that cannot match without reading them.
  struct RemoteGrant {
    std::uint32_t port = 0;  // kNoPort for none; compared when port_exact
    bool port_exact = false;
    bool host_exact = false;
    std::uint8_t index = 0;  // in the identifier's grant list
    std::string_view host;   // compared when host_exact
    const Grant* grant = nullptr;
  };

  // The grants of one identifier that let a call in, as a set of indexes into its list
  // (lists hold at most 64 grants), so that resolving allocates nothing.
  class Resolution {
   public:
    Resolution(const GrantList& grants, std::uint64_t matched) : m_grants(&grants), m_matched(matched) {}
    std::vector<const Grant*> grants() const;  // in table order
    bool contains(std::size_t index) const { return (m_matched >> index) & 1; }
    std::uint64_t mask() const { return m_matched; }
    const GrantList& list() const { return *m_grants; }

   private:
    const GrantList* m_grants;
    std::uint64_t m_matched;
  };

  // Compiles every pattern. A pattern that does not compile, a scope number that names no
  // scope, an empty grant list or a content source that is not a URL is an error.
  static base::Result<Policy, PolicyError> create(PolicyData data, OriginSettings origins);

  // AccessPolicy
  CallOrigin call_origin(const base::url::Url& page_url) const override;
  std::optional<Scopes> check(const AccessQuery& query) const override;

  // Whether a call with this identifier goes through resolve() at all: identifiers with
  // the "plugin:" prefix except the channel-fetch command, and others only when the
  // application-command flag is set. check() lets the rest in with no scopes.
  bool is_checked(std::string_view identifier) const;
  bool is_local(const base::url::Url& page_url) const;
  // The grants that let the call in, or absent when it is refused.
  std::optional<Resolution> resolve(const AccessQuery& query) const;
  // The scopes of a call: the matched grants' scopes, then the module-wide scope.
  Scopes scopes_of(std::string_view identifier, const Resolution& resolution) const;

  const std::map<std::string, GrantList, std::less<>>& allowed() const { return m_allowed; }
  const std::map<std::string, GrantList, std::less<>>& denied() const { return m_denied; }
  const std::map<std::uint64_t, Scope>& command_scopes() const { return m_command_scopes; }
  const std::map<std::string, Scope, std::less<>>& module_scopes() const { return m_module_scopes; }

  Policy(Policy&&) = default;
  Policy& operator=(Policy&&) = default;
  // m_index points into m_allowed (whose nodes a move keeps), so a copy would point into
  // the original.
  Policy(const Policy&) = delete;
  Policy& operator=(const Policy&) = delete;

 private:
  Policy() = default;
  enum class Matching { All, First };
  struct IndexSlot;
  std::uint64_t match_grants(const IndexSlot& entry, const AccessQuery& query, Matching matching) const;

  std::map<std::string, GrantList, std::less<>> m_allowed;
  // The allowed table by hash, for the lookup of every check: an ordered lookup compares
  // the identifier with several keys that share their first dozen bytes. Open addressing
  // over a power-of-two table; the keys point into m_allowed.
  struct IndexSlot {
    std::string_view identifier;
    const GrantList* grants = nullptr;
    std::vector<RemoteGrant> remote;  // the list's remote grants, in table order
    bool scoped = false;              // some grant of the list names a scope
    // Every grant of the list has the same window and webview patterns (the baked table's
    // do), so a check matches the labels once instead of once per grant.
    bool shared_labels = false;
  };
  std::vector<IndexSlot> m_index;
  const IndexSlot* find_allowed(std::string_view identifier) const;
  bool m_has_scopes = false;  // any grant names a scope, or a module has one
  std::map<std::string, GrantList, std::less<>> m_denied;
  std::map<std::uint64_t, Scope> m_command_scopes;
  std::map<std::string, Scope, std::less<>> m_module_scopes;
  bool m_check_app_commands = false;

  std::string m_content_scheme;
  std::string m_loopback_host;
  std::optional<base::url::Url> m_content_source;
  std::vector<std::string> m_additional_content_schemes;
  std::string m_channel_fetch_command;
};

// Compiles a remote context's URL pattern with the policy's three defaults: an absent or
// empty search or hash becomes "*", and an absent or empty pathname, or exactly "/", becomes
// "*". So "https://example.com" and "https://example.com/" stand for every page of the site.
base::Result<base::url_pattern::UrlPattern, PolicyError> compile_remote_pattern(std::string_view text);

}  // namespace bridge::acl
