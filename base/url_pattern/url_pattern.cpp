/*
 * Builds a URL pattern out of eight separately compiled components and matches parsed URLs against
 * them. parse() turns a constructor string into component texts and hands them to create(), which
 * fills in defaults, compiles each text with its own encoder and passes the results to the
 * constructor. The constructor then tries to flatten the pattern into a short list of byte
 * comparisons. test() on a URL uses that list when it exists and the engine is Auto, and otherwise
 * goes through the components; exec() goes through the components every time, because it has to
 * return their groups.
 */
#include "base/url_pattern/url_pattern.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <tuple>

#include "base/url/scheme.h"
#include "base/url_pattern/canonicalize.h"
#include "base/url_pattern/tokenizer.h"

namespace base::url_pattern {

namespace {

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_ipv6_address(std::string_view input) {
  // A bracket may be written plainly, inside a group or escaped, so "[::1]", "{[::1]}" and
  // "\[::1\]" all count. A lone "[" is too short to.
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

std::string strip_prefix(const std::string& value, char prefix) {
  if (!value.empty() && value.front() == prefix) return value.substr(1);
  return value;
}
std::string strip_suffix(const std::string& value, char suffix) {
  if (!value.empty() && value.back() == suffix) return value.substr(0, value.size() - 1);
  return value;
}

Result<Component, PatternError> compile_named(std::string_view what, std::string_view input,
                                              const EncodingCallback& encode,
                                              const CompileOptions& options) {
  auto component = Component::compile(input, encode, options);
  // Puts the component's name before the message, so that the caller can tell which of the eight
  // texts was refused.
  if (!component.has_value())
    return Unexpected{PatternError{std::string(what) + ": " + component.error().message}};
  return component;
}

}  // namespace

Result<UrlPattern, PatternError> UrlPattern::parse(std::string_view input, Options options) {
  const Init init = QUORVANE_TRY(parse_constructor_string(input));
  // NOTE: the standard would resolve a pattern without a protocol against a base URL; no
  // base URL is taken here, so it is the TypeError the standard gives without one.
  if (!init.protocol)
    return Unexpected{PatternError{"pattern \"" + std::string(input) + "\" gives no protocol"}};
  return create(init, options);
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create from step 3, with
// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit for type "pattern".
Result<UrlPattern, PatternError> UrlPattern::create(const Init& init, Options options) {
  Init processed;
  // The protocol may be given as "https:" or "https", and likewise the search and hash below with
  // or without their leading "?" and "#".
  if (init.protocol) processed.protocol = strip_suffix(*init.protocol, ':');
  processed.username = init.username;
  processed.password = init.password;
  processed.hostname = init.hostname;
  processed.port = init.port;
  processed.pathname = init.pathname;
  if (init.search) processed.search = strip_prefix(*init.search, '?');
  if (init.hash) processed.hash = strip_prefix(*init.hash, '#');
  // 4. For each componentName of the components: if processedInit[componentName] does not
  //    exist, set it to "*".
  for (std::optional<std::string>* component :
       {&processed.protocol, &processed.username, &processed.password, &processed.hostname,
        &processed.port, &processed.pathname, &processed.search, &processed.hash})
    if (!*component) *component = "*";
  // 5. If processedInit["protocol"] is a special scheme and processedInit["port"] is its
  //    default port, set processedInit["port"] to the empty string.
  if (base::url::is_special_scheme(*processed.protocol)) {
    const auto port = base::url::default_port(*processed.protocol);
    if (port && *processed.port == std::to_string(*port)) processed.port = "";
  }

  auto protocol = QUORVANE_TRY(
      compile_named("protocol", *processed.protocol, canonicalize_protocol, kDefaultOptions));
  auto username = QUORVANE_TRY(
      compile_named("username", *processed.username, canonicalize_username, kDefaultOptions));
  auto password = QUORVANE_TRY(
      compile_named("password", *processed.password, canonicalize_password, kDefaultOptions));
  // Needs the compiled protocol, so that component has to be built before the hostname and
  // pathname, whose encoders depend on the answer.
  const bool special = protocol_component_matches_special_scheme(protocol);
  EncodingCallback hostname_encoding;
  if (hostname_pattern_is_ipv6_address(*processed.hostname)) {
    hostname_encoding = canonicalize_ipv6_hostname;
  } else {
    const HostKind kind = special ? HostKind::Domain : HostKind::Opaque;
    // Captures kind by value because the callback is used after this block, where kind no longer
    // exists.
    hostname_encoding = [kind](std::string_view value) { return canonicalize_hostname(value, kind); };
  }
  auto hostname =
      QUORVANE_TRY(compile_named("hostname", *processed.hostname, hostname_encoding, kHostnameOptions));
  auto port = QUORVANE_TRY(compile_named("port", *processed.port, canonicalize_port, kDefaultOptions));
  CompileOptions compile_options = kDefaultOptions;
  // The caller's ignore_case reaches the pathname, search and hash only; the other five components
  // are compiled without it.
  compile_options.ignore_case = options.ignore_case;
  CompileOptions path_options = special ? kPathnameOptions : kDefaultOptions;
  path_options.ignore_case = options.ignore_case;
  auto pathname = QUORVANE_TRY(compile_named("pathname", *processed.pathname,
                                             special ? EncodingCallback(canonicalize_pathname)
                                                     : EncodingCallback(canonicalize_opaque_pathname),
                                             path_options));
  auto search =
      QUORVANE_TRY(compile_named("search", *processed.search, canonicalize_search, compile_options));
  auto hash = QUORVANE_TRY(compile_named("hash", *processed.hash, canonicalize_hash, compile_options));
  return UrlPattern(std::move(protocol), std::move(username), std::move(password), std::move(hostname),
                    std::move(port), std::move(pathname), std::move(search), std::move(hash));
}

// Most members are views and copy no text, so the storage behind them must outlive this object. An
// absent query or fragment becomes an empty view, the same as one that is present but empty.
UrlComponents::UrlComponents(const base::url::Url& url)
    : protocol(url.scheme()),
      username(url.username()),
      password(url.password()),
      hostname(url.hostname()),
      pathname(url.pathname()),
      search(url.query().value_or(std::string_view())),
      hash(url.fragment().value_or(std::string_view())) {
  // Without a port the view stays empty. A 16-bit port has at most five digits, so the eight-byte
  // buffer has room for any of them.
  if (url.port()) {
    auto [end, ec] = std::to_chars(m_port_text, m_port_text + sizeof m_port_text, *url.port());
    port = std::string_view(m_port_text, static_cast<std::size_t>(end - m_port_text));
  }
}

UrlPattern::UrlPattern(Component protocol, Component username, Component password, Component hostname,
                       Component port, Component pathname, Component search, Component hash)
    : m_protocol(std::move(protocol)),
      m_username(std::move(username)),
      m_password(std::move(password)),
      m_hostname(std::move(hostname)),
      m_port(std::move(port)),
      m_pathname(std::move(pathname)),
      m_search(std::move(search)),
      m_hash(std::move(hash)) {
  // Builds the number digit by digit: "8080" goes through 8, 80 and 808 to 8080.
  if (auto text = m_port.exact_text()) {
    std::uint32_t number = 0;
    for (char c : *text) number = number * 10 + static_cast<std::uint32_t>(c - '0');
    // Canonical: digits without leading zeros, at most 65535; empty is no port.
    m_exact_port = text->empty() ? kNoPort : number;
  }
  // Has to run last, since it reads the components and m_exact_port.
  compile_direct();
}

// Fills m_steps and m_direct_text, and sets m_direct once every component has been handled. An
// early return leaves m_direct false, so steps already stored are not used and test() falls back
// to the components.
void UrlPattern::compile_direct() {
  if (m_port.shape() != Component::Shape::Everything && !m_exact_port) return;
  // The port is missing here because test_direct compares it as a number. The seven entries match
  // the size of m_steps, so a field added here needs a larger array.
  const std::pair<Field, const Component*> fields[] = {
      {Field::Hostname, &m_hostname}, {Field::Protocol, &m_protocol}, {Field::Pathname, &m_pathname},
      {Field::Username, &m_username}, {Field::Password, &m_password}, {Field::Search, &m_search},
      {Field::Hash, &m_hash},
  };
  // A URL of a special scheme always has a path that starts with "/", so once the protocol
  // is such a scheme exactly, a pathname of "/*" lets every URL through.
  const auto protocol = m_protocol.exact_text();
  const bool special = protocol && base::url::is_special_scheme(*protocol);
  for (const auto& [field, component] : fields) {
    // A component that accepts everything needs no step; a pattern with nothing else has none and
    // matches every URL.
    if (component->shape() == Component::Shape::Everything) continue;
    DirectStep step{field, false};
    std::string_view prefix, suffix;
    if (auto text = component->exact_text()) {
      step.exact = true;
      prefix = *text;
    } else if (auto affixes = component->affixes()) {
      std::tie(prefix, suffix) = *affixes;
      if (field == Field::Pathname && special && prefix == "/" && suffix.empty()) continue;
    } else {
      return;
    }
    // The sizes are stored in 16 bits, and a longer text would be cut short by the casts below.
    if (prefix.size() > 0xFFFF || suffix.size() > 0xFFFF) return;
    step.prefix_size = static_cast<std::uint16_t>(prefix.size());
    step.suffix_size = static_cast<std::uint16_t>(suffix.size());
    // Taken before the append, so it is the offset where this step's bytes begin. With a hostname
    // suffix ".example.com" stored first, at 0 and 12 bytes long, an exact protocol "https" gets
    // 12. An offset stays valid when m_direct_text grows or the pattern is moved, which a pointer
    // might not.
    step.at = static_cast<std::uint32_t>(m_direct_text.size());
    m_direct_text.append(prefix).append(suffix);
    m_steps[m_step_count++] = step;
  }
  m_direct = true;
}

// Valid only once m_direct is set. Steps are checked in stored order and the first mismatch ends
// the test.
bool UrlPattern::test_direct(const base::url::Url& url) const {
  // The port goes first because comparing two numbers needs no text. A URL without a port counts
  // as kNoPort, so it equals an empty port pattern but not port 0.
  if (m_exact_port && port_number(url.port()) != *m_exact_port) return false;
  const char* text = m_direct_text.data();
  for (std::uint8_t i = 0; i < m_step_count; ++i) {
    const DirectStep& step = m_steps[i];
    std::string_view input;
    switch (step.field) {
      case Field::Protocol: input = url.scheme(); break;
      case Field::Username: input = url.username(); break;
      case Field::Password: input = url.password(); break;
      case Field::Hostname: input = url.hostname(); break;
      case Field::Pathname: input = url.pathname(); break;
      // Absent counts as empty, as in UrlComponents, so both ways of testing see the same input.
      case Field::Search: input = url.query().value_or(std::string_view()); break;
      case Field::Hash: input = url.fragment().value_or(std::string_view()); break;
    }
    const std::string_view prefix(text + step.at, step.prefix_size);
    if (step.exact) {
      if (!bytes_equal(input, prefix)) return false;
      continue;
    }
    const std::string_view suffix(text + step.at + step.prefix_size, step.suffix_size);
    // The length check keeps prefix and suffix from sharing bytes: with prefix "ab" and suffix
    // "bc", "abc" is refused because 3 is less than 4. It must also come first, since it keeps the
    // subtraction for the suffix from wrapping around.
    if (input.size() < prefix.size() + suffix.size() ||
        !bytes_equal(std::string_view(input.data(), prefix.size()), prefix) ||
        !bytes_equal(std::string_view(input.data() + input.size() - suffix.size(), suffix.size()),
                     suffix))
      return false;
  }
  return true;
}

bool UrlPattern::test(const base::url::Url& url, MatchEngine engine) const {
  // An explicitly chosen engine skips the direct form, so that the components run with that
  // engine.
  if (engine == MatchEngine::Auto && m_direct) return test_direct(url);
  return test(UrlComponents(url), engine);
}

bool UrlPattern::test(const UrlComponents& url, MatchEngine engine) const {
  // The components that tell URLs apart come first, so a refusal is usually decided by
  // the host or the scheme.
  return m_hostname.test_canonical(url.hostname, engine) &&
         m_protocol.test_canonical(url.protocol, engine) && m_port.test_canonical(url.port, engine) &&
         m_pathname.test_canonical(url.pathname, engine) &&
         m_username.test_canonical(url.username, engine) &&
         m_password.test_canonical(url.password, engine) &&
         m_search.test_canonical(url.search, engine) && m_hash.test_canonical(url.hash, engine);
}

// Returns the input and groups of all eight components, or nothing as soon as one of them fails to
// match.
std::optional<MatchResult> UrlPattern::exec(const base::url::Url& url) const {
  const UrlComponents components(url);
  MatchResult result;
  struct Step {
    const Component& component;
    std::string_view input;
    ComponentResult& out;
  };
  // Each entry refers to its place in result, so the loop can write there although the array is
  // const.
  const Step steps[] = {
      {m_protocol, components.protocol, result.protocol},
      {m_username, components.username, result.username},
      {m_password, components.password, result.password},
      {m_hostname, components.hostname, result.hostname},
      {m_port, components.port, result.port},
      {m_pathname, components.pathname, result.pathname},
      {m_search, components.search, result.search},
      {m_hash, components.hash, result.hash},
  };
  for (const Step& step : steps) {
    auto groups = step.component.exec(step.input);
    if (!groups) return std::nullopt;
    // The text is copied because the port's view points into components, which is gone once this
    // method returns.
    step.out.input = std::string(step.input);
    step.out.groups = std::move(*groups);
  }
  return result;
}

}  // namespace base::url_pattern
