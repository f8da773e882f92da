#pragma once

// WHATWG URL Pattern: https://urlpattern.spec.whatwg.org/
//
// A URL pattern is compiled once, from a constructor string ("https://*.example.com/*") or
// from its components, and then tests parsed URLs. What is supported of the standard:
//   - the tokenizer, the constructor string parser and the pattern parser in full: fixed
//     text, escapes, "*" wildcards, named groups ":name", regular expression groups "(...)",
//     non-capturing groups "{...}" and the modifiers "?", "*" and "+";
//   - canonicalisation of fixed text through the URL parser, default ports as no port,
//     IPv6 host patterns, the ignoreCase option;
//   - regular expression groups in a subset of ECMAScript syntax (regex_parser.h names it);
//     a group outside the subset is an error at compile time, never a different match;
//   - test() and exec() against a parsed URL. Not supported: base URLs, relative patterns,
//     URLPatternInit inputs for matching, and the pattern-string getters.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/url/url.h"
#include "base/url_pattern/component.h"
#include "base/url_pattern/constructor_string.h"
#include "base/url_pattern/error.h"

namespace base::url_pattern {

// A URL's port as one number that a test compares with a pattern's exact port: "no port"
// is kNoPort, outside the port range, so that an explicit port 0 stays a different value.
inline constexpr std::uint32_t kNoPort = 0x10000;
inline std::uint32_t port_number(std::optional<std::uint16_t> port) { return port ? *port : kNoPort; }

struct Options {
  IgnoreCase ignore_case = IgnoreCase::No;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterncomponentresult
struct ComponentResult {
  std::string input;
  std::vector<GroupValue> groups;
  bool operator==(const ComponentResult&) const = default;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternresult
struct MatchResult {
  ComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

// The eight component texts of a parsed URL that a pattern is matched against, taken out
// of the URL once when one URL is tested against several patterns.
struct UrlComponents {
  explicit UrlComponents(const base::url::Url& url);
  UrlComponents(const UrlComponents&) = delete;  // port points into this object
  UrlComponents& operator=(const UrlComponents&) = delete;

  std::string_view protocol, username, password, hostname, port, pathname, search, hash;

 private:
  char m_port_text[8];  // NOLINT: filled when there is a port
};

class UrlPattern {
 public:
  // https://urlpattern.spec.whatwg.org/#url-pattern-create, for a constructor string
  // without a base URL; a string that gives no protocol is an error.
  static Result<UrlPattern, PatternError> parse(std::string_view input, Options options = {});
  // The same for components; absent ones become "*".
  static Result<UrlPattern, PatternError> create(const Init& init, Options options = {});

  // https://urlpattern.spec.whatwg.org/#url-pattern-match, true when it matches. Allocates
  // nothing for the patterns made of fixed text and "*" only.
  bool test(const base::url::Url& url, MatchEngine engine = MatchEngine::Auto) const;
  bool test(const UrlComponents& url, MatchEngine engine = MatchEngine::Auto) const;
  std::optional<MatchResult> exec(const base::url::Url& url) const;

  const Component& protocol() const { return m_protocol; }
  const Component& username() const { return m_username; }
  const Component& password() const { return m_password; }
  const Component& hostname() const { return m_hostname; }
  const Component& port() const { return m_port; }
  const Component& pathname() const { return m_pathname; }
  const Component& search() const { return m_search; }
  const Component& hash() const { return m_hash; }

  // The port the pattern names exactly (kNoPort for none), when its port is plain fixed text.
  std::optional<std::uint32_t> exact_port() const { return m_exact_port; }

 private:
  UrlPattern(Component protocol, Component username, Component password, Component hostname,
             Component port, Component pathname, Component search, Component hash);

  // The direct form of test(), when every component is "*", fixed text or prefix "*"
  // suffix and the port is plain digits: one flat step per component that is not "*", in
  // the order that tells URLs apart soonest, its bytes in m_direct_text. A test then reads
  // no component object at all.
  enum class Field : std::uint8_t { Protocol, Username, Password, Hostname, Pathname, Search, Hash };
  struct DirectStep {
    Field field;
    bool exact;  // the whole input is the prefix; no suffix
    std::uint16_t prefix_size = 0, suffix_size = 0;
    std::uint32_t at = 0;  // the prefix's bytes, then the suffix's, in m_direct_text
  };
  void compile_direct();
  bool test_direct(const base::url::Url& url) const;

  Component m_protocol, m_username, m_password, m_hostname, m_port, m_pathname, m_search, m_hash;
  // A port component of plain digits or empty, as a number (kNoPort for none), so that a test
  // compares numbers instead of writing the URL's port out.
  std::optional<std::uint32_t> m_exact_port;
  bool m_direct = false;
  std::uint8_t m_step_count = 0;
  std::array<DirectStep, 7> m_steps{};
  std::string m_direct_text;
};

}  // namespace base::url_pattern
