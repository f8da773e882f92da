/*
 * Compiles a written grant table into a form that is quick to search, and answers from it whether
 * a page may call a command. Policy::create compiles the allowed and denied tables, then builds a
 * hash index over the allowed one. check looks the identifier up there, match_grants compares
 * origin and labels and returns a bit set of matching grants, and scopes_of gathers the scopes of
 * those grants. The index holds pointers into the compiled table, so that table must stay
 * unchanged once the index is built.
 */
#include "bridge/acl/policy.h"

#include <algorithm>

namespace bridge::acl {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

base::Unexpected<PolicyError> error(std::string message) {
  return base::Unexpected{PolicyError{std::move(message)}};
}

// The module of "plugin:" + module + "|" + command; empty for any other identifier.
std::string_view module_of(std::string_view identifier) {
  if (!identifier.starts_with(kPluginPrefix)) return {};
  // For "plugin:window|title" this leaves "window|title", and the cut at "|" gives "window".
  identifier.remove_prefix(kPluginPrefix.size());
  return identifier.substr(0, identifier.find('|'));
}

// The compiled remote patterns by their text, so that a text is compiled once however many
// grants write it.
using PatternCache =
    std::map<std::string, std::shared_ptr<const base::url_pattern::UrlPattern>, std::less<>>;

base::Result<std::shared_ptr<const base::url_pattern::UrlPattern>, PolicyError> shared_pattern(
    PatternCache& cache, const std::string& text) {
  // The result is shared ownership of one compiled pattern. Policy::create passes the same cache
  // for both tables, so a text written in each is still compiled once.
  if (auto known = cache.find(text); known != cache.end()) return known->second;
  auto shared =
      std::make_shared<const base::url_pattern::UrlPattern>(QUORVANE_TRY(compile_remote_pattern(text)));
  cache.emplace(text, shared);
  return shared;
}

// Takes the table by value because it moves the strings out of it. The first bad entry ends the
// whole compilation, and its message names the table and the identifier.
base::Result<std::map<std::string, Policy::GrantList, std::less<>>, PolicyError> compile_table(
    std::vector<std::pair<std::string, std::vector<GrantData>>> table,
    const std::map<std::uint64_t, Scope>& scopes, std::string_view table_name, PatternCache& patterns) {
  std::map<std::string, Policy::GrantList, std::less<>> compiled;
  for (auto& [identifier, grants] : table) {
    const std::string where = std::string(table_name) + " \"" + identifier + "\"";
    // Later code relies on a first grant: has_shared_labels holds for an empty list, and
    // match_grants would then call front() on it.
    if (grants.empty()) return error(where + ": no grants");
    // match_grants reports its result as one bit per grant in a 64-bit number, so grant 63 is the
    // last that fits. RemoteGrant also stores the position in eight bits.
    if (grants.size() > 64) return error(where + ": more than 64 grants");
    Policy::GrantList list;
    list.reserve(grants.size());
    for (GrantData& data : grants) {
      Policy::Grant grant;
      if (data.remote_url) {
        auto pattern = shared_pattern(patterns, *data.remote_url);
        if (!pattern.has_value()) return error(where + ": " + pattern.error().message);
        grant.context = Policy::ContextKind::Remote;
        grant.url_text = std::move(*data.remote_url);
        grant.url = std::move(pattern.value());
      }
      // Inside this loop "patterns" is the label list at hand and hides the pattern cache of the
      // same name.
      for (const std::vector<std::string>* patterns : {&data.windows, &data.webviews}) {
        auto& target = patterns == &data.windows ? grant.windows : grant.webviews;
        for (const std::string& text : *patterns) {
          auto glob = base::Glob::compile(text);
          if (!glob.has_value())
            return error(where + ": label pattern \"" + text + "\": " + glob.error().message);
          // "main" is literal; "main-*" is not, because it holds one of the glob characters.
          const bool literal = text.find_first_of("*?[\\") == std::string::npos;
          target.push_back(Policy::LabelPattern{std::move(glob.value()), literal});
        }
      }
      // Testing the id here is what lets scopes_of use at() on the scope map without meeting an
      // absent key.
      if (data.scope && !scopes.contains(*data.scope))
        return error(where + ": scope " + std::to_string(*data.scope) + " does not exist");
      grant.scope = data.scope;
      list.push_back(std::move(grant));
    }
    // The identifier is moved away here, but the message below can still name it, since "where"
    // was built before.
    if (!compiled.emplace(std::move(identifier), std::move(list)).second)
      return error(where + ": listed twice");
  }
  return compiled;
}

// The length and two eight-byte loads, multiplied and folded: the last eight bytes and the
// eight in the middle (they may overlap). Identifiers share their "plugin:" opening and
// differ in the module and command after it, which these loads read; a rare collision
// costs one more probe.
std::uint64_t identifier_hash(std::string_view text) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t hash = text.size() * kMultiplier;
  // The copy allows a load from any offset, aligned or not. The caller must leave eight bytes
  // after "at".
  auto load8 = [&text](std::size_t at) {
    std::uint64_t chunk;
    __builtin_memcpy(&chunk, text.data() + at, 8);
    return chunk;
  };
  if (text.size() >= 8) {
    // "plugin:window|title" has 19 bytes, so the loads start at 11 and at 5. With exactly eight
    // bytes both start at 0.
    hash = (hash ^ load8(text.size() - 8)) * kMultiplier;
    hash = (hash ^ load8((text.size() - 8) / 2)) * kMultiplier;
  } else {
    // Texts under eight bytes are packed byte by byte, so nothing past their end is read: "ab"
    // gives 0x6261.
    std::uint64_t tail = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
      tail |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    hash = (hash ^ tail) * kMultiplier;
  }
  // The slot is taken from the low bits, so the high half is folded into them.
  return hash ^ (hash >> 32);
}

// Inlined into every check: as a call, saving and restoring registers around the (rare)
// glob match cost more than comparing "main" with "main".
[[gnu::always_inline]] inline bool any_matches(const std::vector<Policy::LabelPattern>& patterns,
                                               std::string_view label) {
  // An empty list matches no label, so a grant with neither windows nor webviews admits nobody.
  for (const Policy::LabelPattern& pattern : patterns)
    if (pattern.matches(label)) return true;
  return false;
}

// Whether the call's labels are let in by the grant: some webview pattern matches the
// webview label, or some window pattern the window's.
[[gnu::always_inline]] inline bool labels_match(const Policy::Grant& grant, const AccessQuery& query) {
  return any_matches(grant.webviews, query.webview_label) ||
         any_matches(grant.windows, query.window_label);
}

bool same_patterns(const std::vector<Policy::LabelPattern>& a,
                   const std::vector<Policy::LabelPattern>& b) {
  // The order counts: the same patterns in another order are taken as different. That only loses
  // the shortcut in match_grants, which then tests the labels grant by grant.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Policy::LabelPattern& x, const Policy::LabelPattern& y) {
                      return x.glob.pattern() == y.glob.pattern();
                    });
}

bool has_shared_labels(const Policy::GrantList& grants) {
  return std::all_of(grants.begin(), grants.end(), [&grants](const Policy::Grant& grant) {
    return same_patterns(grant.windows, grants.front().windows) &&
           same_patterns(grant.webviews, grants.front().webviews);
  });
}

std::vector<Policy::RemoteGrant> remote_grants(const Policy::GrantList& grants) {
  std::vector<Policy::RemoteGrant> remote;
  for (std::size_t i = 0; i < grants.size(); ++i) {
    const Policy::Grant& grant = grants[i];
    if (grant.context != Policy::ContextKind::Remote) continue;
    Policy::RemoteGrant entry;
    // The position in the full list, not among the remote grants, so that the bits mean the same
    // for local and remote calls.
    entry.index = static_cast<std::uint8_t>(i);
    entry.grant = &grant;
    // Fixed ports and hosts are kept beside the grant so that match_grants can drop a grant before
    // running the full pattern. Where the pattern fixes neither, the flags stay unset and the
    // pattern alone decides.
    if (auto port = grant.url->exact_port()) {
      entry.port_exact = true;
      entry.port = *port;
    }
    if (auto host = grant.url->hostname().exact_text()) {
      entry.host_exact = true;
      entry.host = *host;
    }
    remote.push_back(entry);
  }
  return remote;
}

bool has_scoped_grant(const Policy::GrantList& grants) {
  return std::any_of(grants.begin(), grants.end(),
                     [](const Policy::Grant& grant) { return grant.scope.has_value(); });
}

}  // namespace

// For "plugin:window|close" the text is "Command plugin:window|close not allowed by ACL". The
// identifier goes in unchanged.
std::string refusal_message(std::string_view identifier) {
  std::string message = "Command ";
  message += identifier;
  message += " not allowed by ACL";
  return message;
}

base::Result<base::url_pattern::UrlPattern, PolicyError> compile_remote_pattern(std::string_view text) {
  using base::url_pattern::Init;
  auto init = base::url_pattern::parse_constructor_string(text);
  if (!init.has_value())
    return error("URL pattern \"" + std::string(text) + "\": " + init.error().message);
  if (!init->protocol) return error("URL pattern \"" + std::string(text) + "\" gives no protocol");
  Init& components = init.value();
  // A grant that names no query or fragment must not exclude pages that have one, so a missing or
  // empty part becomes "*".
  if (!components.search || components.search->empty()) components.search = "*";
  if (!components.hash || components.hash->empty()) components.hash = "*";
  if (!components.pathname || components.pathname->empty() || *components.pathname == "/")
    components.pathname = "*";
  auto pattern = base::url_pattern::UrlPattern::create(components);
  if (!pattern.has_value())
    return error("URL pattern \"" + std::string(text) + "\": " + pattern.error().message);
  return std::move(pattern.value());
}

base::Result<Policy, PolicyError> Policy::create(PolicyData data, OriginSettings origins) {
  Policy policy;
  PatternCache patterns;
  // The scope map is only read here and for the denied table; it may be moved into the policy only
  // after both are compiled.
  auto allowed = compile_table(std::move(data.allowed), data.command_scopes, "allowed", patterns);
  if (!allowed.has_value()) return base::Unexpected{std::move(allowed.error())};
  auto denied = compile_table(std::move(data.denied), data.command_scopes, "denied", patterns);
  if (!denied.has_value()) return base::Unexpected{std::move(denied.error())};
  auto source = base::url::Url::parse(origins.content_source);
  if (!source.has_value())
    return error("content source \"" + origins.content_source + "\" is not a URL");
  if (origins.content_scheme.empty()) return error("no content scheme");
  // The table must be in its final place before the index is built, because the slots point at its
  // keys and lists. A std::map keeps its nodes when it is moved, so the pointers also survive a
  // move of the policy.
  policy.m_allowed = std::move(allowed.value());
  // The size is a power of two, so that a mask can replace the division, and at least twice the
  // number of entries: 5 entries need 10 and get 16 slots. The free slots are what ends a search
  // in find_allowed.
  std::size_t slots = 8;
  while (slots < 2 * policy.m_allowed.size()) slots *= 2;
  policy.m_index.resize(slots);
  for (const auto& [identifier, grants] : policy.m_allowed) {
    // On a collision the entry goes to the next free slot, wrapping round at the end; find_allowed
    // walks the same way.
    std::size_t at = identifier_hash(identifier) & (slots - 1);
    while (policy.m_index[at].grants != nullptr) at = (at + 1) & (slots - 1);
    policy.m_index[at] = IndexSlot{identifier, &grants, remote_grants(grants), has_scoped_grant(grants),
                                   has_shared_labels(grants)};
    policy.m_has_scopes |= policy.m_index[at].scoped;
  }
  // Has to read data.module_scopes before it is moved out below.
  policy.m_has_scopes |= !data.module_scopes.empty();
  policy.m_denied = std::move(denied.value());
  policy.m_command_scopes = std::move(data.command_scopes);
  policy.m_module_scopes = std::move(data.module_scopes);
  policy.m_check_app_commands = data.check_app_commands;
  policy.m_content_scheme = std::move(origins.content_scheme);
  policy.m_loopback_host = std::move(origins.loopback_host);
  policy.m_content_source = std::move(source.value());
  policy.m_additional_content_schemes = std::move(origins.additional_content_schemes);
  policy.m_channel_fetch_command = std::move(origins.channel_fetch_command);
  return policy;
}

// Probes from the hashed slot until it meets the identifier or a free slot. The whole identifier
// is compared, so equal hashes cannot confuse two commands.
const Policy::IndexSlot* Policy::find_allowed(std::string_view identifier) const {
  const std::size_t mask = m_index.size() - 1;
  for (std::size_t at = identifier_hash(identifier) & mask;; at = (at + 1) & mask) {
    const IndexSlot& slot = m_index[at];
    if (slot.grants == nullptr) return nullptr;  // the table is never full
    if (base::url_pattern::bytes_equal(slot.identifier, identifier)) return &slot;
  }
}

bool Policy::is_local(const base::url::Url& page_url) const {
  // 1. The shell's own content origin: its scheme with the loopback host, exactly: a port or
  // user info makes it another address, which the content scheme never serves.
  if (page_url.scheme() == m_content_scheme && page_url.hostname() == m_loopback_host &&
      !page_url.port() && page_url.username().empty() && page_url.password().empty())
    return true;
  // 2. The same scheme, host and port as the content source.
  const base::url::Url& source = *m_content_source;
  // Path and query play no part: with a content source on localhost port 3456, any page of that
  // scheme, host and port is local.
  if (page_url.scheme() == source.scheme() && page_url.hostname() == source.hostname() &&
      page_url.port() == source.port())
    return true;
  // 3. A content scheme that the application or a module registered.
  const std::string_view scheme = page_url.scheme();
  return std::find(m_additional_content_schemes.begin(), m_additional_content_schemes.end(), scheme) !=
         m_additional_content_schemes.end();
}

// The origin holds its own copy of the URL, so it does not depend on page_url living on.
CallOrigin Policy::call_origin(const base::url::Url& page_url) const {
  return CallOrigin{is_local(page_url) ? CallOrigin::Kind::Local : CallOrigin::Kind::Remote, page_url};
}

bool Policy::is_checked(std::string_view identifier) const {
  // The channel fetch command is the one plugin identifier let in without a grant. Identifiers
  // without the prefix follow the table's check_app_commands setting.
  if (identifier.starts_with(kPluginPrefix)) return identifier != m_channel_fetch_command;
  return m_check_app_commands;
}

// Returns the matching grants as bits, bit i for grant i, and 0 when none matches. With
// Matching::First it stops at one bit, enough for a yes or no but not for collecting scopes.
std::uint64_t Policy::match_grants(const IndexSlot& entry, const AccessQuery& query,
                                   Matching matching) const {
  const GrantList& grants = *entry.grants;
  // Labels that every grant shares decide for all of them at once.
  if (entry.shared_labels && !labels_match(grants.front(), query)) return 0;
  std::uint64_t matched = 0;
  // The origin matches the grant's context: local only a local context, remote a remote
  // context whose URL pattern matches the page's URL.
  if (query.origin.kind == CallOrigin::Kind::Local) {
    for (std::size_t i = 0; i < grants.size(); ++i) {
      const Grant& grant = grants[i];
      if (grant.context != ContextKind::Local) continue;
      if (!entry.shared_labels && !labels_match(grant, query)) continue;
      matched |= std::uint64_t{1} << i;
      if (matching == Matching::First) break;
    }
    return matched;
  }
  const base::url::Url& url = query.origin.url;
  const std::string_view host = url.hostname();
  const std::uint32_t port = base::url_pattern::port_number(url.port());
  for (const RemoteGrant& remote : entry.remote) {
    // The port and host comparisons are cheap and only rule grants out. A grant that passes them
    // must still pass the full URL pattern, which also covers scheme and path.
    if (remote.port_exact && port != remote.port) continue;
    if (remote.host_exact && !base::url_pattern::bytes_equal(remote.host, host)) continue;
    if (!remote.grant->url->test(url)) continue;
    if (!entry.shared_labels && !labels_match(*remote.grant, query)) continue;
    // In the baked table the pattern for port 3456 is grant 4, so a match there sets bit 4, the
    // value 16.
    matched |= std::uint64_t{1} << remote.index;
    if (matching == Matching::First) break;
  }
  return matched;
}

// Being a key of the denied table is enough for refusal; the labels and origins written in its
// grants are not consulted.
std::optional<Policy::Resolution> Policy::resolve(const AccessQuery& query) const {
  // 1. A key of the denied table is refused.
  if (m_denied.find(query.command) != m_denied.end()) return std::nullopt;
  // 2. Look the identifier up in the allowed table; absent is refused.
  const IndexSlot* entry = find_allowed(query.command);
  if (entry == nullptr) return std::nullopt;
  // 3. Keep each grant whose context admits the origin and whose labels match.
  const std::uint64_t matched = match_grants(*entry, query, Matching::All);
  // 4. No grant kept: refused.
  if (matched == 0) return std::nullopt;
  // The resolution refers to the policy's own grant list and must not outlive the policy.
  return Resolution(*entry->grants, matched);
}

std::vector<const Policy::Grant*> Policy::Resolution::grants() const {
  std::vector<const Grant*> result;
  for (std::size_t i = 0; i < m_grants->size(); ++i)
    if (contains(i)) result.push_back(&(*m_grants)[i]);
  return result;
}

Scopes Policy::scopes_of(std::string_view identifier, const Resolution& resolution) const {
  Scopes scopes;
  if (!m_has_scopes) return scopes;
  const GrantList& grants = resolution.list();
  for (std::size_t i = 0; i < grants.size(); ++i) {
    // Scopes are appended in grant order and not merged: two matching grants with the same scope
    // id add its entries twice.
    if (!resolution.contains(i) || !grants[i].scope) continue;
    const Scope& scope = m_command_scopes.at(*grants[i].scope);
    scopes.allow.insert(scopes.allow.end(), scope.allow.begin(), scope.allow.end());
    scopes.deny.insert(scopes.deny.end(), scope.deny.begin(), scope.deny.end());
  }
  // The module's scope is added whichever grants matched, after the scopes of the grants.
  const auto module_scope = m_module_scopes.find(module_of(identifier));
  if (module_scope != m_module_scopes.end()) {
    scopes.allow.insert(scopes.allow.end(), module_scope->second.allow.begin(),
                        module_scope->second.allow.end());
    scopes.deny.insert(scopes.deny.end(), module_scope->second.deny.begin(),
                       module_scope->second.deny.end());
  }
  return scopes;
}

std::optional<Scopes> Policy::check(const AccessQuery& query) const {
  // An unchecked command is let in with empty scopes before either table is read; an absent result
  // would mean refusal.
  if (!is_checked(query.command)) return Scopes{};
  // Without any scope to collect, the first matching grant decides.
  if (m_denied.empty() && m_module_scopes.empty()) {
    const IndexSlot* entry = find_allowed(query.command);
    if (entry == nullptr) return std::nullopt;
    // A scoped command goes on to resolve instead, because the scopes of all its matching grants
    // are needed, not just the first.
    if (!entry->scoped) {
      if (match_grants(*entry, query, Matching::First) == 0) return std::nullopt;
      return Scopes{};
    }
  }
  const auto resolution = resolve(query);
  if (!resolution) return std::nullopt;
  return scopes_of(query.command, *resolution);
}

}  // namespace bridge::acl
